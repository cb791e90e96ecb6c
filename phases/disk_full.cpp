#include "phases/disk_full.h"

#include <cerrno>

#include "console/log.h"
#include "console/messages.h"

namespace {

// The disk-full lines, ending on how the run that stopped is finished.
void ReportDiskFull(APIRET rc, const char* rerun) {
  if (!IsDiskFull(rc)) return;
  LogPrintf(MSG_DISK_FULL, rerun);
}

}  // namespace

bool IsDiskFull(APIRET rc) { return rc == ERROR_DISK_FULL; }

void ReportIfDiskFull(APIRET rc) {
  ReportDiskFull(rc, MSG_RERUN_UPDATE);
}

void ReportIfDiskFullErrno(int error) {
  if (error == ENOSPC) ReportIfDiskFull(ERROR_DISK_FULL);
}

void ReportIfUndoDiskFull(APIRET rc) {
  ReportDiskFull(rc, MSG_RERUN_UNDO);
}
