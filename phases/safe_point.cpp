/*
 * Turns the answer of OsQueryInterrupt into yes or no: anything but NO_ERROR stops the phase.
 */
#include "phases/safe_point.h"

#include "os/os2.h"

bool StopForInterrupt() { return OsQueryInterrupt(nullptr) != NO_ERROR; }
