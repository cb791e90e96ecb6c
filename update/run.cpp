#include "update/run.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "console/log.h"
#include "console/reason.h"
#include "os/os2.h"
#include "os/process_start.h"
#include "product/levels.h"
#include "update/arguments.h"
#include "update/discovery.h"
#include "update/exit_status.h"
#include "update/run_steps.h"
#include "update/stop_report.h"
#include "update/undo_run.h"

namespace {

// Create or remove a directory; results are informational only.
unsigned MakeDir(const char* path) { return DosCreateDir(path, nullptr); }
unsigned DeleteDir(const char* path) { return DosDeleteDir(path); }

void PrintSuccess(const std::string& backupDir) {
  LogPrintf("\n");
  LogPrintf("Files for Lumenar %s were successfully updated.\n"
            "You must reboot your computer to cause changes to take effect.\n\n",
            LEVEL_NAME);
  LogPrintf("A copy of the files updated by this mendro has been placed in the "
            "directory:\n\t[ %s ]\n\n",
            backupDir.c_str());
}

void PrintRecoveryWarning(const std::string& installDir,
                          const std::string& backupDir) {
  LogPrintf("\n");
  LogPrintf("Warning!\n");
  LogPrintf("\n");
  LogPrintf(
      "The updated files contained in this mendro were not successfully "
      "installed to\nyour system.\n\nTo update your system, it is necessary "
      "to copy the DLL files contained in the\nfollowing directory to your "
      "installation directory.\n\n\tCOPY %s\\PATCHED\\*.DLL to %s\n\tCOPY "
      "%s\\PATCHED\\*.EXE to %s\n\nIn order "
      "to copy these files, you must restart your computer using OS/2\nsupport "
      "floppy disks, or use the OS/2 Warp \"boot to command line\" "
      "processing\nusing Alt+F1 during bootup.\n\nAn OS/2 batch file called "
      "'MENDRO%s.CMD' has been placed in the\ndirectory '%s' to help process "
      "these files.\n\nThis error should be reported to Quorvant Systems "
      "Technical Support staff.\n",
      backupDir.c_str(), installDir.c_str(), backupDir.c_str(),
      installDir.c_str(), PAYLOAD_LEVEL, installDir.c_str());
}

// The phases in their order, each called with the run's state.
enum Phase {
  kExport, kCheck, kBackUp, kPatch, kUpdateFiles, kUpdateScripts, kAllPhases
};

// Runs the phases in order up to the first that returns 0; returns that
// one, or kAllPhases when every phase succeeded.
Phase RunInOrder(const PhaseSet& phases, RunState& run) {
  const PhaseFn order[kAllPhases] = {
      phases.exportFilePatches, phases.checkFileVersions, phases.backUpCurrentFiles,
      phases.patchFiles,        phases.updateFiles,       phases.updateScripts};
  for (int phase = kExport; phase < kAllPhases; ++phase)
    if (!order[phase](run)) return Phase(phase);
  return kAllPhases;
}

// The closing lines of a run that `stopped` phase ended before the update
// was finished, after that phase's own texts: where the installation
// stands, and what finishes the update. `signal`: the interrupt that
// stopped it, 0 for none. The recovery batch file and its warning come
// only when new files stand beside old ones.
void CloseStoppedRun(const PhaseSet& phases, Phase stopped, int signal,
                     const RunState& run) {
  const bool unfinished = phases.updateUnfinished(run);
  if (signal) {
    int placed = 0, total = 0;
    phases.filesPutInPlace(run, &placed, &total);
    PrintInterrupted(unfinished, placed, total);
    return;
  }
  if (!unfinished) {
    // The backup phase's stop has a closing line of its own that says so.
    if (stopped != kBackUp) PrintNothingChanged();
    return;
  }
  if (stopped == kUpdateFiles) {
    phases.writeRecoveryBatch(run);
    PrintRecoveryWarning(run.installDir, run.backupDir);
  }
  PrintRunAgain();
}

// Runs the phases in order, says how the run ends, and does the clean-up
// that the outcome calls for. Returns the exit status.
int RunPhases(const PhaseSet& phases, RunState& run, const std::string& workDir) {
  const Phase stopped = RunInOrder(phases, run);
  if (stopped == kAllPhases) {
    PrintSuccess(run.backupDir);
    phases.deleteWorkCopies(run);
    phases.deletePatchFiles(run);
    DeleteDir(workDir.c_str());
    // Last of all: a run cut short before this point is finished by the
    // next one.
    phases.clearUnfinishedUpdate(run);
    return EXIT_DONE;
  }
  const int signal = InterruptSignal();
  CloseStoppedRun(phases, stopped, signal, run);
  // An interrupt before any file was replaced takes every work file away;
  // otherwise the work copies stay for the recovery batch file and the next
  // run, and so do the patch files a failed export wrote.
  if (signal && !phases.updateUnfinished(run)) {
    phases.deleteWorkCopies(run);
    phases.deletePatchFiles(run);
    DeleteDir(workDir.c_str());
  } else if (stopped != kExport) {
    phases.deletePatchFiles(run);
  }
  DeleteDir(run.backupDir.c_str());  // when it is empty
  return signal ? InterruptedExitStatus(signal) : EXIT_FAILED;
}

void PrintAtLevel() {
  LogPrintf("Lumenar is already at level %s.  No Lumenar files updated.\n",
            LEVEL_NAME);
}

// Check mode: what the update would do here, with nothing written
// anywhere (no log, no directory, no lock).
int RunCheck(const PhaseSet& phases) {
  RunState run;
  int status = EXIT_FAILED;
  const bool found = FindInstallation(&run);
  if (StoppedByInterrupt(&status) || !found) return status;
  std::printf("This mendro would update Lumenar files in the following "
              "directory:\n\t [ %s ]\n",
              run.installDir.c_str());
  switch (phases.checkFileSet(run)) {
    case CheckVerdict::kAtLevel:
      PrintAtLevel();
      return EXIT_AT_LEVEL;
    case CheckVerdict::kWouldApply:
      LogPrintf("The update would apply.  No Lumenar files updated.\n");
      return EXIT_DONE;
    case CheckVerdict::kWouldNotApply:
      break;
    case CheckVerdict::kInterrupted:
      StoppedByInterrupt(&status);
      return status;
  }
  LogPrintf("The update would not apply.  No Lumenar files updated.\n");
  return EXIT_FAILED;
}

}  // namespace

int RunUpdate(int argc, char** argv, const PhaseSet& phases) {
  OsStartProcess();
  const Arguments args = ParseArguments(argc, argv);
  switch (args.mode) {
    case RunMode::kRefused:
      ReportReason(args.refused);
      PrintUsage(stderr);
      return EXIT_USAGE;
    case RunMode::kHelp:
      PrintUsage(stdout);
      return EXIT_DONE;
    case RunMode::kVersion:
      PrintVersion();
      return EXIT_DONE;
    case RunMode::kCheck:
      return RunCheck(phases);
    case RunMode::kUndo:
      return RunUndo(phases, args.unattended);
    case RunMode::kUpdate:
      break;
  }

  RunState run;
  int status = EXIT_FAILED;
  const bool found = FindInstallation(&run);
  if (StoppedByInterrupt(&status) || !found) return status;

  std::printf("This mendro will update Lumenar files in the following "
              "directory:\n\t [ %s ]\n",
              run.installDir.c_str());

  int answer = args.unattended ? 0 : AskConfirmation("OK to apply this fix?");
  if (StoppedByInterrupt(&status)) return status;
  if (!args.unattended && answer != KEY_YES) {
    LogPrintf("Aborted.  No Lumenar files updated.\n");
    return EXIT_DONE;  // declining is not a failure
  }

  InstallationLock lock(run.installDir);
  if (StoppedByInterrupt(&status)) return status;  // also while it waited
  if (!lock.HeldOrReported()) return EXIT_FAILED;

  if (UndoUnfinishedRefusesUpdate(phases, run)) return EXIT_FAILED;
  // Asked under the lock, before anything is created: the log alone
  // records the run.
  if (phases.installationAtLevel(run)) {
    LogSetPath(run.installDir + "\\Mendro.Log");
    PrintAtLevel();
    LogFinish();
    return EXIT_AT_LEVEL;
  }
  // Nothing is created, nor logged, when the run would not fit.
  const int room = phases.hasRoomForUpdate(run);
  if (room <= 0) {
    if (room == 0) ReportNotEnoughSpace();
    return EXIT_FAILED;
  }
  if (StoppedByInterrupt(&status)) return status;

  LogSetPath(run.installDir + "\\Mendro.Log");
  MakeDir(run.backupDir.c_str());
  const std::string workDir = run.backupDir + "\\PATCHED";
  MakeDir(workDir.c_str());

  status = RunPhases(phases, run, workDir);
  LogFinish();
  return status;
}
