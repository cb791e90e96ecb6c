// A disk that fills during the run, told as what it is: nothing is lost,
// and the same run with more room finishes the update (or the undo).
#ifndef MENDRO_PHASES_DISK_FULL_H_
#define MENDRO_PHASES_DISK_FULL_H_

#include "os/os2.h"

// Does `rc` say that the disk is full?
bool IsDiskFull(APIRET rc);

// Prints the disk-full lines when `rc` says the disk is full; else nothing.
// Called after the failure's own lines.
void ReportIfDiskFull(APIRET rc);

// The same for a failure that left its reason in errno (a stream or the
// patch engine), read right after it.
void ReportIfDiskFullErrno(int error);

// The same for a replacement of the undo (/R), which the undo run again
// finishes.
void ReportIfUndoDiskFull(APIRET rc);

#endif  // MENDRO_PHASES_DISK_FULL_H_
