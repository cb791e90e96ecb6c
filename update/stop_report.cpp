#include "update/stop_report.h"

#include "console/log.h"
#include "os/os2.h"

int InterruptSignal() {
  ULONG signal = 2;  // a host that does not name it: Ctrl+C
  return OsQueryInterrupt(&signal) == NO_ERROR ? 0 : int(signal);
}

void PrintNothingChanged() { LogPrintf("No Lumenar files were changed.\n"); }

void PrintRunAgain() {
  LogPrintf("The update is not finished.  Running this mendro again finishes it.\n");
}

void PrintInterrupted(bool unfinished, int placed, int total) {
  if (!unfinished) {
    LogPrintf("\nInterrupted.  No Lumenar files were changed.\n");
    return;
  }
  if (placed > 0)
    LogPrintf("\nInterrupted after %d of the %d files of this update were put in place.\n",
              placed, total);
  else
    LogPrintf("\nInterrupted.  No Lumenar files were changed by this run.\n");
  PrintRunAgain();
}
