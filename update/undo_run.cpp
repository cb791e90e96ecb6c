#include "update/undo_run.h"

#include <cstdio>

#include "console/log.h"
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
  LogPrintf("\n");
  LogPrintf("The update of Lumenar to %s was successfully undone.\n"
            "Lumenar is now at the revision it had before %s.\n"
            "You must reboot your computer to cause changes to take effect.\n\n",
            LEVEL_NAME, LEVEL_NAME);
}

// The undo stopped after its marker was placed; `interrupted`: by an
// interrupt, at a point between two files.
void PrintUnfinished(bool interrupted) {
  LogPrintf("\n%sThe undo of %s is not finished.  Run this mendro with /R again to "
            "finish it.\n",
            interrupted ? "Interrupted.  " : "", LEVEL_NAME);
}

// The steps of the undo under the lock, with the log set; the exit status.
int Undo(const PhaseSet& phases, RunState& run) {
  if (!phases.installationHasUpdate(run)) {
    // An undo whose marker went may have left copies of the originals.
    phases.removeSpareBackupCopies(run);
    LogPrintf("Lumenar is not at level %s.  Nothing to undo.\n", LEVEL_NAME);
    return EXIT_NOTHING_TO_UNDO;
  }
  if (!phases.checkBackupCopies(run) || !phases.prepareUndo(run)) {
    if (const int signal = InterruptSignal()) {
      PrintInterrupted(false, 0, 0);
      return InterruptedExitStatus(signal);
    }
    LogPrintf("\nThe update to %s cannot be undone.  No Lumenar files were "
              "changed.\n",
              LEVEL_NAME);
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
  std::printf("This mendro will restore Lumenar files in the following "
              "directory:\n\t [ %s ]\n",
              run.installDir.c_str());
  const int answer = unattended ? KEY_YES : AskConfirmation("OK to undo this fix?");
  if (StoppedByInterrupt(&status)) return status;
  if (answer != KEY_YES) {
    LogPrintf("Aborted.  No Lumenar files restored.\n");
    return EXIT_DONE;  // declining is not a failure
  }

  InstallationLock lock(run.installDir);
  if (StoppedByInterrupt(&status)) return status;  // also while it waited
  if (!lock.HeldOrReported()) return EXIT_FAILED;
  SetUndoLog(run.installDir);
  status = Undo(phases, run);
  LogFinish();
  return status;
}

bool UndoUnfinishedRefusesUpdate(const PhaseSet& phases, RunState& run) {
  if (!phases.undoUnfinished(run)) return false;
  LogSetPath(run.installDir + "\\Mendro.Log");
  LogPrintf("An undo of the update to %s was begun and has not finished.\n"
            "Run this mendro with /R to finish it.  No Lumenar files updated.\n",
            LEVEL_NAME);
  LogFinish();
  return true;
}
