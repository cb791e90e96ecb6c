#include "update/run.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "console/console_input.h"
#include "console/log.h"
#include "os/os2.h"
#include "os/process_start.h"
#include "product/levels.h"
#include "update/discovery.h"

namespace {

constexpr int KEY_YES = 'y';
constexpr int KEY_NO = 'n';
constexpr int KEY_ENTER = 13;

// Only the first argument counts, and only when it is the switch itself.
bool IsUnattendedSwitch(const char* arg) {
  return (arg[0] == '/') && std::toupper(static_cast<unsigned char>(arg[1])) == 'U' &&
         arg[2] == '\0';
}

void PrintBanner() {
  std::printf("\n");
  std::printf("MENDRO: Lumenar Update Utility\n");
  std::printf("        Upgrade to Mendro level %s (v1.5.%s)\n", PAYLOAD_LEVEL,
              PAYLOAD_LEVEL);
  std::printf("This Mendro uses embedded Tovix patch technology.\n");
  std::printf("Visit the Quorvant Systems web site (%s) for more\n",
              MENDRO_WEB_ADDRESS);
  std::printf("information about Tovix patch technology.\n");
  std::printf("\n");
}

// Asks until the answer is "y", "n" or a carriage return. End of input, or
// input that cannot be read, counts as "n": there is nobody left to answer.
int AskConfirmation() {
  int answer;
  do {
    std::printf("\nOK to apply this fix? [yN]  ");
    std::fflush(stdout);
    answer = ReadKey();
    if (answer == 0 && ConsoleInputEnded()) answer = KEY_NO;
  } while (answer != KEY_YES && answer != KEY_NO && answer != KEY_ENTER);
  std::printf("\n\n");
  return answer;
}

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

// The installation, held by this run alone from before it creates
// anything until it ends. A second run waits here while the first works,
// then finds the first run's work done.
class InstallationLock {
 public:
  explicit InstallationLock(const std::string& installDir)
      : held_(OsLockDirectory(installDir.c_str(), &lock_) == NO_ERROR) {}
  ~InstallationLock() {
    if (held_) OsUnlockDirectory(lock_);
  }
  InstallationLock(const InstallationLock&) = delete;
  InstallationLock& operator=(const InstallationLock&) = delete;

  bool held() const { return held_; }

 private:
  ULONG lock_ = 0;
  bool held_;
};

// The run cannot fit on the installation's file system; nothing has been
// created. Returns the exit status.
int ReportNotEnoughSpace() {
  LogPrintf("Error.  There is not enough disk space available on the drive "
            "where\nLumenar is installed to apply this mendro.\n");
  return 1;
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
  bool unattended = argc > 1 && IsUnattendedSwitch(argv[1]);

  PrintBanner();

  std::string installDir;
  if (!FindInstallDirectory(&installDir)) {
    LogPrintf("Error.  Could not find Lumenar installation directory.\n");
    return 1;
  }

  int result = HasEnoughFreeSpace(installDir.c_str());
  if (!result) return ReportNotEnoughSpace();

  StoreOwnModuleHandle();
  phases.usePayloadModule(OwnModuleHandle());

  std::printf("This mendro will update Lumenar files in the following "
              "directory:\n\t [ %s ]\n",
              installDir.c_str());

  int answer = unattended ? 0 : AskConfirmation();
  if (!unattended && answer != KEY_YES) {
    LogPrintf("Aborted.  No Lumenar files updated.\n");
    return 0;  // declining is not a failure
  }

  InstallationLock lock(installDir);
  if (!lock.held()) {  // the directory is gone, or cannot be opened
    LogPrintf("Error.  Could not find Lumenar installation directory.\n");
    return 1;
  }

  std::string backupDir = installDir + "\\" + LEVEL_NAME;
  const int room = phases.hasRoomForUpdate(installDir.c_str(), backupDir.c_str());
  if (room <= 0) return room == 0 ? ReportNotEnoughSpace() : 1;

  LogSetPath(installDir + "\\Mendro.Log");
  MakeDir(backupDir.c_str());
  std::string workDir = backupDir + "\\PATCHED";
  MakeDir(workDir.c_str());

  result = RunPhases(phases, installDir, backupDir);

  if (result) {
    DeleteDir(workDir.c_str());
    // Last of all: a run cut short before this point is finished by the
    // next one.
    phases.clearUnfinishedUpdate(backupDir.c_str());
  } else {
    DeleteDir(backupDir.c_str());
  }
  LogFinish();
  return result ? 0 : 1;
}
