#include "phases/disk_full.h"

#include <cerrno>

#include "console/log.h"

namespace {

// The disk-full lines, ending on how the run that stopped is finished.
void ReportDiskFull(APIRET rc, const char* rerun) {
  if (rc != ERROR_DISK_FULL) return;
  LogPrintf("\nThe disk is full.  Make more room on the drive where Lumenar is installed\n"
            "and %s\n",
            rerun);
}

}  // namespace

void ReportIfDiskFull(APIRET rc) {
  ReportDiskFull(rc, "run this mendro again: it finishes the update.");
}

void ReportIfDiskFullErrno(int error) {
  if (error == ENOSPC) ReportIfDiskFull(ERROR_DISK_FULL);
}

void ReportIfUndoDiskFull(APIRET rc) {
  ReportDiskFull(rc, "run this mendro with /R again: it finishes the undo.");
}
