/*
 * Prints the closing messages of a stopped run purely from what callers pass in, and turns the
 * noted interrupt into a signal number.
 */
#include "update/stop_report.h"

#include "console/log.h"
#include "console/messages.h"
#include "os/os2.h"

int InterruptSignal() {
  ULONG signal = 2;  // a host that does not name it: Ctrl+C
  // NO_ERROR means no interrupt; any other code returns the signal, still 2 if the call left it
  // unset.
  return OsQueryInterrupt(&signal) == NO_ERROR ? 0 : int(signal);
}

void PrintNothingChanged() { LogPrintf(MSG_NOTHING_CHANGED); }

void PrintRunAgain() {
  LogPrintf(MSG_RUN_AGAIN);
}

void PrintInterrupted(bool unfinished, int placed, int total) {
  if (!unfinished) {
    LogPrintf(MSG_INTERRUPTED);
    return;
  }
  // An unfinished update with placed 0 gets no counts, but the run-again advice still follows.
  if (placed > 0)
    LogPrintf(MSG_INTERRUPTED_AFTER, placed, total);
  else
    LogPrintf(MSG_INTERRUPTED_BY_THIS_RUN);
  PrintRunAgain();
}
