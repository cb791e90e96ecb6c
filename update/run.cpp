#include "update/run.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/log.h"
#include "console/messages.h"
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

// Removes a directory when it is empty; the result is informational only.
unsigned DeleteDir(const char* path) { return DosDeleteDir(path); }

// Creates the directory at path, or finds it there from an earlier run.
// False when it is neither, after naming it with the system's reason: the
// phases write every file of the run into it, so without it each would
// fail for a reason that is not the one to see to.
bool DirectoryMadeOrFound(const std::string& path) {
  const APIRET rc = DosCreateDir(path.c_str(), nullptr);
  if (rc == NO_ERROR) return true;
  FILESTATUS3 status{};
  const bool exists =
      DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status) == NO_ERROR;
  if (exists && (status.attrFile & FILE_DIRECTORY)) return true;
  LogPrintf(MSG_CANNOT_CREATE_DIRECTORY, path.c_str());
  // A file in the way is the reason, whatever code the creation gave.
  if (exists)
    ReportPathReason(path.c_str(), std::strerror(EEXIST));
  else
    ReportFailure(path.c_str(), rc);
  return false;
}

void PrintSuccess(const std::string& backupDir) {
  LogPrintf(MSG_BLANK_LINE);
  LogPrintf(MSG_SUCCESS);
  LogPrintf(MSG_BACKUP_PLACED, backupDir.c_str());
}

void PrintRecoveryWarning(const std::string& installDir,
                          const std::string& backupDir) {
  LogPrintf(MSG_BLANK_LINE);
  LogPrintf(MSG_WARNING);
  LogPrintf(MSG_BLANK_LINE);
  LogPrintf(MSG_RECOVERY_WARNING, backupDir.c_str(), installDir.c_str(), backupDir.c_str(),
      installDir.c_str(), PAYLOAD_LEVEL, installDir.c_str());
}

// Is the recovery batch file, run from a system started without Lumenar,
// the way out of a run that stopped while files were put in place? Not
// after a full disk: the disk-full lines have said that more room and the
// same run again finish the update, and the warning would contradict them.
// The batch file stays all the same, for the modules still old.
bool RecoveryBatchIsTheWayOut(const RunState& run) { return !run.stoppedOnFullDisk; }

// The product files that the update passed by because they are not
// installed, one closing line each.
void PrintNotInstalled(const RunState& run) {
  for (int i = 0; i < FILE_TABLE_SIZE; ++i)
    if (run.notInstalled[i]) LogPrintf(MSG_NOT_INSTALLED, run.fileTable[i].fileName);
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
    if (RecoveryBatchIsTheWayOut(run)) PrintRecoveryWarning(run.installDir, run.backupDir);
  }
  PrintRunAgain();
}

// Runs the phases in order, says how the run ends, and does the clean-up
// that the outcome calls for. Returns the exit status.
int RunPhases(const PhaseSet& phases, RunState& run, const std::string& workDir) {
  const Phase stopped = RunInOrder(phases, run);
  if (stopped == kAllPhases) {
    phases.deleteWorkCopies(run);
    phases.deletePatchFiles(run);
    DeleteDir(workDir.c_str());
    // Last of all: a run cut short before this point is finished by the
    // next one. Success is told only once the marker's removal is on disk.
    if (!phases.clearUnfinishedUpdate(run)) {
      PrintRunAgain();
      return EXIT_FAILED;
    }
    PrintSuccess(run.backupDir);
    PrintNotInstalled(run);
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

// Nothing to do, and the product files that are not installed, as the
// run's assessment found them.
void PrintAtLevel(const RunState& run) {
  LogPrintf(MSG_AT_LEVEL);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i)
    if (run.assessment.files[i].revision == Revision::kMissing)
      LogPrintf(MSG_NOT_INSTALLED, run.fileTable[i].fileName);
}

// Check mode: what the update would do here, with nothing written
// anywhere (no log, no directory, no lock).
int RunCheck(const PhaseSet& phases) {
  RunState run;
  int status = EXIT_FAILED;
  const bool found = FindInstallation(&run);
  if (StoppedByInterrupt(&status) || !found) return status;
  std::printf(MSG_CHECK_DISPLAY, run.installDir.c_str());
  // A payload that the update would refuse makes the check's verdict.
  if (!phases.provePayload(run)) {
    LogPrintf(MSG_WOULD_NOT_APPLY);
    return EXIT_FAILED;
  }
  phases.assessInstallation(run, LockProbe::kProbe);
  switch (phases.checkFileSet(run)) {
    case CheckVerdict::kAtLevel:
      PrintAtLevel(run);
      return EXIT_AT_LEVEL;
    case CheckVerdict::kWouldApply:
      LogPrintf(MSG_WOULD_APPLY);
      return EXIT_DONE;
    case CheckVerdict::kWouldNotApply:
      break;
    case CheckVerdict::kInterrupted:
      StoppedByInterrupt(&status);
      return status;
  }
  LogPrintf(MSG_WOULD_NOT_APPLY);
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
    case RunMode::kUndoCheck:
      return RunUndoCheck(phases);
    case RunMode::kUpdate:
      break;
  }

  RunState run;
  int status = EXIT_FAILED;
  const bool found = FindInstallation(&run);
  if (StoppedByInterrupt(&status) || !found) return status;

  std::printf(MSG_UPDATE_DISPLAY, run.installDir.c_str());
  // Judged before the user is asked: a damaged mendro is refused whatever
  // the answer, and before anything is created or logged.
  if (!phases.provePayload(run)) {
    PrintNothingChanged();
    return EXIT_FAILED;
  }

  int answer = args.unattended ? 0 : AskConfirmation(MSG_APPLY_PROMPT);
  if (StoppedByInterrupt(&status)) return status;
  if (!args.unattended && answer != KEY_YES) {
    LogPrintf(MSG_ABORTED);
    return EXIT_DONE;  // declining is not a failure
  }

  InstallationLock lock(run.installDir);
  if (StoppedByInterrupt(&status)) return status;  // also while it waited
  if (!lock.HeldOrReported()) return EXIT_FAILED;

  if (UndoUnfinishedRefusesUpdate(phases, run)) return EXIT_FAILED;
  // Where the installation stands, worked out under the lock before
  // anything is created, by the same rules as check mode's.
  phases.assessInstallation(run, LockProbe::kHeldByThisRun);
  // Nothing to do: the log alone records the run.
  if (phases.installationAtLevel(run)) {
    LogSetPath(run.installDir + "\\Mendro.Log");
    PrintAtLevel(run);
    LogFinish(EXIT_AT_LEVEL);
    return EXIT_AT_LEVEL;
  }
  // Where check mode says the update would not apply, for a reason found
  // before the phases, nothing is created, nor logged.
  if (phases.refuseBeforeTheRun(run)) return EXIT_FAILED;
  if (StoppedByInterrupt(&status)) return status;

  LogSetPath(run.installDir + "\\Mendro.Log");
  const std::string workDir = run.backupDir + "\\PATCHED";
  if (DirectoryMadeOrFound(run.backupDir) && DirectoryMadeOrFound(workDir)) {
    status = RunPhases(phases, run, workDir);
  } else {
    // Stopped before the first phase, as if by it: where the installation
    // stands is told the same way.
    CloseStoppedRun(phases, kExport, 0, run);
    DeleteDir(run.backupDir.c_str());  // when it is empty
    status = EXIT_FAILED;
  }
  LogFinish(status);
  return status;
}
