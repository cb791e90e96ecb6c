#include "update/undo_run.h"

#include <cstdio>

#include "console/log.h"
#include "console/messages.h"
#include "os/os2.h"
#include "product/levels.h"
#include "update/exit_status.h"
#include "update/run_steps.h"
#include "update/stop_report.h"

namespace {

void SetUndoLog(const std::string& installDir) {
  LogSetUndoRun();
  LogSetPath(installDir + "\\Mendro.Log");
}

// The installation is back at the revision the update replaced. Its name
// is not known to this mendro, only that it comes before LEVEL_NAME.
void PrintUndone() {
  LogPrintf(MSG_BLANK_LINE);
  LogPrintf(MSG_UNDONE);
}

// The undo stopped after its marker was placed; `interrupted`: by an
// interrupt, at a point between two files.
void PrintUnfinished(bool interrupted) {
  LogPrintf(MSG_UNDO_UNFINISHED, interrupted ? MSG_INTERRUPTED_PREFIX : "");
}

enum class UndoVerdict { kNothingToUndo, kWouldApply, kWouldNotApply, kInterrupted };

// Where the undo stands before it changes anything: the one judgement that
// the undo acts on and its check reports. Prints the check of the backup
// copies, with the reason naming the file where it fails.
UndoVerdict AssessUndo(const PhaseSet& phases, RunState& run) {
  if (!phases.installationHasUpdate(run)) return UndoVerdict::kNothingToUndo;
  if (phases.checkBackupCopies(run)) return UndoVerdict::kWouldApply;
  return InterruptSignal() ? UndoVerdict::kInterrupted : UndoVerdict::kWouldNotApply;
}

// Is the installation held by another run, which the undo would wait for?
// The lock is only tried, and given back at once. A lock that cannot be
// tried at all is the undo's to report when it takes it.
bool HeldByAnotherRun(const std::string& installDir) {
  ULONG lock = 0;
  const APIRET rc = OsTryLockDirectory(installDir.c_str(), &lock);
  if (rc == NO_ERROR) OsUnlockDirectory(lock);
  return rc == ERROR_SHARING_VIOLATION;
}

// The steps of the undo under the lock, with the log set; the exit status.
int Undo(const PhaseSet& phases, RunState& run) {
  const UndoVerdict verdict = AssessUndo(phases, run);
  if (verdict == UndoVerdict::kNothingToUndo) {
    // An undo whose marker went may have left copies of the originals.
    phases.removeSpareBackupCopies(run);
    LogPrintf(MSG_NOTHING_TO_UNDO);
    return EXIT_NOTHING_TO_UNDO;
  }
  if (verdict != UndoVerdict::kWouldApply || !phases.prepareUndo(run)) {
    if (const int signal = InterruptSignal()) {
      PrintInterrupted(false, 0, 0);
      return InterruptedExitStatus(signal);
    }
    LogPrintf(MSG_UNDO_REFUSED);
    return EXIT_FAILED;
  }
  if (!phases.restoreFiles(run) || !phases.removeUpdateLeftovers(run)) {
    const int signal = InterruptSignal();
    PrintUnfinished(signal != 0);
    return signal ? InterruptedExitStatus(signal) : EXIT_FAILED;
  }
  phases.removeSpareBackupCopies(run);
  PrintUndone();
  return EXIT_DONE;
}

}  // namespace

int RunUndo(const PhaseSet& phases, bool unattended) {
  RunState run;
  int status = EXIT_FAILED;
  const bool found = FindInstallation(&run, ReportNotEnoughSpaceToUndo);
  if (StoppedByInterrupt(&status) || !found) return status;
  std::printf(MSG_UNDO_DISPLAY, run.installDir.c_str());
  // The undo knows the revisions it puts back by the patches' checksums: a
  // payload that the verdict refuses cannot tell them.
  if (!phases.provePayload(run)) {
    LogPrintf(MSG_UNDO_REFUSED);
    return EXIT_FAILED;
  }
  const int answer = unattended ? KEY_YES : AskConfirmation(MSG_UNDO_PROMPT);
  if (StoppedByInterrupt(&status)) return status;
  if (answer != KEY_YES) {
    LogPrintf(MSG_UNDO_ABORTED);
    return EXIT_DONE;  // declining is not a failure
  }

  InstallationLock lock(run.installDir);
  if (StoppedByInterrupt(&status)) return status;  // also while it waited
  if (!lock.HeldOrReported()) return EXIT_FAILED;
  SetUndoLog(run.installDir);
  status = Undo(phases, run);
  LogFinish(status);
  return status;
}

int RunUndoCheck(const PhaseSet& phases) {
  RunState run;
  int status = EXIT_FAILED;
  const bool found = FindInstallation(&run, ReportNotEnoughSpaceToUndo);
  if (StoppedByInterrupt(&status) || !found) return status;
  std::printf(MSG_UNDO_CHECK_DISPLAY, run.installDir.c_str());
  if (HeldByAnotherRun(run.installDir)) LogPrintf(MSG_UNDO_WOULD_WAIT);
  switch (AssessUndo(phases, run)) {
    case UndoVerdict::kNothingToUndo:
      LogPrintf(MSG_NOTHING_TO_UNDO);
      return EXIT_NOTHING_TO_UNDO;
    case UndoVerdict::kWouldApply:
      LogPrintf(MSG_UNDO_WOULD_APPLY);
      return EXIT_DONE;
    case UndoVerdict::kWouldNotApply:
      LogPrintf(MSG_UNDO_WOULD_NOT_APPLY);
      return EXIT_FAILED;
    case UndoVerdict::kInterrupted:
      break;
  }
  StoppedByInterrupt(&status);
  return status;
}

bool UndoUnfinishedRefusesUpdate(const PhaseSet& phases, RunState& run) {
  if (!phases.undoUnfinished(run)) return false;
  LogSetPath(run.installDir + "\\Mendro.Log");
  LogPrintf(MSG_UNDO_UNFINISHED_REFUSES);
  LogFinish(EXIT_FAILED);
  return true;
}
