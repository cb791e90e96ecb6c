#include "update/run.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "console/console_input.h"
#include "console/log.h"
#include "console/reason.h"
#include "os/os2.h"
#include "os/process_start.h"
#include "product/levels.h"
#include "update/arguments.h"
#include "update/discovery.h"
#include "update/run_steps.h"
#include "update/undo_run.h"

namespace {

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

// Runs the phases in order and the clean-up that their outcome calls for.
// Returns the run result: nonzero when every phase succeeded.
int RunPhases(const PhaseSet& phases, const std::string& installDir,
              const std::string& backupDir) {
  const char* install = installDir.c_str();
  const char* backup = backupDir.c_str();

  int result = phases.exportFilePatches(install, backup);
  if (!result) return result;  // patch files written so far stay

  if ((result = phases.checkFileVersions(install, backup)) &&
      (result = phases.backUpCurrentFiles(install, backup)) &&
      (result = phases.patchFiles(install, backup))) {
    result = phases.updateFiles(install, backup);
    if (!result) {
      phases.writeRecoveryBatch(install, backup);
      PrintRecoveryWarning(installDir, backupDir);
    } else if ((result = phases.updateScripts(install, backup))) {
      PrintSuccess(backupDir);
    }
    if (result) phases.deleteWorkCopies(backup);
  }
  phases.deletePatchFiles(backup);
  return result;
}

void PrintAtLevel() {
  LogPrintf("Lumenar is already at level %s.  No Lumenar files updated.\n",
            LEVEL_NAME);
}

// Check mode: what the update would do here, with nothing written
// anywhere (no log, no directory, no lock).
int RunCheck(const PhaseSet& phases) {
  std::string installDir;
  if (!FindInstallation(phases, &installDir)) return EXIT_FAILED;
  std::printf("This mendro would update Lumenar files in the following "
              "directory:\n\t [ %s ]\n",
              installDir.c_str());
  switch (phases.checkFileSet(installDir.c_str(), BackupDirectory(installDir).c_str())) {
    case CheckVerdict::kAtLevel:
      PrintAtLevel();
      return EXIT_AT_LEVEL;
    case CheckVerdict::kWouldApply:
      LogPrintf("The update would apply.  No Lumenar files updated.\n");
      return EXIT_DONE;
    case CheckVerdict::kWouldNotApply:
      break;
  }
  LogPrintf("The update would not apply.  No Lumenar files updated.\n");
  return EXIT_FAILED;
}

}  // namespace

int ReadKey() {
  int c = ReadConsoleChar();
  return c == EOF ? 0 : c;
}

unsigned MakeDir(const char* path) { return DosCreateDir(path, nullptr); }

unsigned DeleteDir(const char* path) { return DosDeleteDir(path); }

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

  std::string installDir;
  if (!FindInstallation(phases, &installDir)) return EXIT_FAILED;

  std::printf("This mendro will update Lumenar files in the following "
              "directory:\n\t [ %s ]\n",
              installDir.c_str());

  int answer = args.unattended ? 0 : AskConfirmation("OK to apply this fix?");
  if (!args.unattended && answer != KEY_YES) {
    LogPrintf("Aborted.  No Lumenar files updated.\n");
    return EXIT_DONE;  // declining is not a failure
  }

  InstallationLock lock(installDir);
  if (!lock.HeldOrReported()) return EXIT_FAILED;

  std::string backupDir = BackupDirectory(installDir);
  if (UndoUnfinishedRefusesUpdate(phases, installDir, backupDir)) return EXIT_FAILED;
  // Asked under the lock, before anything is created: the log alone
  // records the run.
  if (phases.installationAtLevel(installDir.c_str(), backupDir.c_str())) {
    LogSetPath(installDir + "\\Mendro.Log");
    PrintAtLevel();
    LogFinish();
    return EXIT_AT_LEVEL;
  }
  // Nothing is created, nor logged, when the run would not fit.
  const int room = phases.hasRoomForUpdate(installDir.c_str(), backupDir.c_str());
  if (room <= 0) {
    if (room == 0) ReportNotEnoughSpace();
    return EXIT_FAILED;
  }

  LogSetPath(installDir + "\\Mendro.Log");
  MakeDir(backupDir.c_str());
  std::string workDir = backupDir + "\\PATCHED";
  MakeDir(workDir.c_str());

  const int result = RunPhases(phases, installDir, backupDir);

  if (result) {
    DeleteDir(workDir.c_str());
    // Last of all: a run cut short before this point is finished by the
    // next one.
    phases.clearUnfinishedUpdate(backupDir.c_str());
  } else {
    DeleteDir(backupDir.c_str());
  }
  LogFinish();
  return result ? EXIT_DONE : EXIT_FAILED;
}
