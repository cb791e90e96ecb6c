/*
 * Converts between time_t and the packed local-time fields of a directory entry. Encoding halves
 * the seconds and drops the remainder, so 12:00:59 decodes as 12:00:58.
 */
#include "os/file_times.h"

void EncodeFileTime(std::time_t t, FDATE* date, FTIME* time) {
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900, so the bounds 80 and 207 are 1980 and 2107.
  if (tm.tm_year < 80) {
    tm = std::tm{};
    tm.tm_year = 80;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
  } else if (tm.tm_year > 207) {
    tm = std::tm{};
    tm.tm_year = 207;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  date->year = USHORT(tm.tm_year - 80);
  date->month = USHORT(tm.tm_mon + 1);
  date->day = USHORT(tm.tm_mday);
  time->hours = USHORT(tm.tm_hour);
  time->minutes = USHORT(tm.tm_min);
  time->twosecs = USHORT(tm.tm_sec / 2);  // a leap second 60 gives 30
}

std::time_t DecodeFileTime(FDATE date, FTIME time) {
  std::tm tm{};
  tm.tm_year = date.year + 80;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_hour = time.hours;
  tm.tm_min = time.minutes;
  tm.tm_sec = time.twosecs * 2;
  // Lets mktime work out whether summer time applied on that date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

bool SameFileTime(FDATE a, FTIME at, FDATE b, FTIME bt) {
  return a.year == b.year && a.month == b.month && a.day == b.day &&
         at.hours == bt.hours && at.minutes == bt.minutes &&
         at.twosecs == bt.twosecs;
}

// No encoded time matches this, since EncodeFileTime gives a month and day of at least 1.
bool IsZeroFileTime(FDATE date, FTIME time) {
  return date.year == 0 && date.month == 0 && date.day == 0 &&
         time.hours == 0 && time.minutes == 0 && time.twosecs == 0;
}
