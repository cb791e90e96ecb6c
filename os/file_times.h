// Directory-entry dates and times: local time, two-second steps, years
// 1980 to 2107.
#ifndef MENDRO_OS_FILE_TIMES_H_
#define MENDRO_OS_FILE_TIMES_H_

#include <ctime>

#include "os/os2.h"

// `t` as an entry date and time; instants outside 1980..2107 are clamped
// to the nearest one that can be told.
void EncodeFileTime(std::time_t t, FDATE* date, FTIME* time);

// The instant that a date and time name, in local time.
std::time_t DecodeFileTime(FDATE date, FTIME time);

bool SameFileTime(FDATE a, FTIME at, FDATE b, FTIME bt);

// A date and time of all zero bits: "leave this stamp as it is".
bool IsZeroFileTime(FDATE date, FTIME time);

#endif  // MENDRO_OS_FILE_TIMES_H_
