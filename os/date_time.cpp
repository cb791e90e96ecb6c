// Date and time.
#include <ctime>

#include "os/posix_host.h"

// Local time. timezone is minutes west of UTC, as OS/2 counts it.
APIRET PosixOs2Host::DosGetDateTime(DATETIME* dt) {
  if (dt == nullptr) return ERROR_INVALID_PARAMETER;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  localtime_r(&now.tv_sec, &tm);
  *dt = DATETIME{};
  dt->hours = UCHAR(tm.tm_hour);
  dt->minutes = UCHAR(tm.tm_min);
  dt->seconds = UCHAR(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  dt->hundredths = UCHAR(now.tv_nsec / 10000000);
  dt->day = UCHAR(tm.tm_mday);
  dt->month = UCHAR(tm.tm_mon + 1);
  dt->year = USHORT(tm.tm_year + 1900);
  dt->timezone = SHORT(-tm.tm_gmtoff / 60);
  dt->weekday = UCHAR(tm.tm_wday);
  return NO_ERROR;
}
