#include "phases/disk_full.h"

#include <cerrno>

#include "console/log.h"

void ReportIfDiskFull(APIRET rc) {
  if (rc != ERROR_DISK_FULL) return;
  LogPrintf("\nThe disk is full.  Make more room on the drive where Lumenar is installed\n"
            "and run this mendro again: it finishes the update.\n");
}

void ReportIfDiskFullErrno(int error) {
  if (error == ENOSPC) ReportIfDiskFull(ERROR_DISK_FULL);
}
