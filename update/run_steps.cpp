#include "update/run_steps.h"

#include <cstdio>

#include "console/console_input.h"
#include "console/log.h"
#include "console/reason.h"
#include "product/levels.h"
#include "update/discovery.h"
#include "update/exit_status.h"
#include "update/stop_report.h"

namespace {

constexpr int KEY_NO = 'n';
constexpr int KEY_ENTER = 13;
constexpr int KEY_INTERRUPT = -1;  // not a key: an interrupt ended the prompt

// Console input: one character, 0..255 (CR LF reads as LF), or 0 when none
// can be read (end of input, or input that cannot be read).
int ReadKey() {
  int c = ReadConsoleChar();
  return c == EOF ? 0 : c;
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

// The refusal of a run that cannot fit, ending on what it cannot do.
void ReportNoRoomTo(const char* what) {
  LogPrintf("Error.  There is not enough disk space available on the drive "
            "where\nLumenar is installed to %s.\n",
            what);
}

}  // namespace

int AskConfirmation(const char* question) {
  int answer;
  do {
    std::printf("\n%s [yN]  ", question);
    std::fflush(stdout);
    answer = ReadKey();
    if (answer == 0 && ConsoleInputEnded())
      answer = InterruptSignal() ? KEY_INTERRUPT : KEY_NO;
  } while (answer != KEY_YES && answer != KEY_NO && answer != KEY_ENTER &&
           answer != KEY_INTERRUPT);
  if (answer != KEY_INTERRUPT) std::printf("\n\n");
  return answer;
}

void ReportNotEnoughSpace() { ReportNoRoomTo("apply this mendro"); }

void ReportNotEnoughSpaceToUndo() { ReportNoRoomTo("undo this fix"); }

bool FindInstallation(RunState* run, void (*reportNoRoom)()) {
  PrintBanner();
  std::string installDir;
  if (!FindInstallDirectory(&installDir)) {
    if (!InterruptSignal())
      LogPrintf("Error.  Could not find Lumenar installation directory.\n");
    return false;
  }
  if (!HasEnoughFreeSpace(installDir.c_str())) {
    reportNoRoom();
    return false;
  }
  *run = NewRunState(installDir, BackupDirectory(installDir), OwnModuleHandle());
  return true;
}

bool StoppedByInterrupt(int* status) {
  const int signal = InterruptSignal();
  if (!signal) return false;
  PrintInterrupted(false, 0, 0);
  *status = InterruptedExitStatus(signal);
  return true;
}

std::string BackupDirectory(const std::string& installDir) {
  return installDir + "\\" + LEVEL_NAME;
}

InstallationLock::InstallationLock(const std::string& installDir)
    : installDir_(installDir) {
  APIRET rc = OsTryLockDirectory(installDir.c_str(), &lock_);
  if (rc == ERROR_SHARING_VIOLATION) {
    ReportReason("waiting for the other mendro run on " + installDir +
                 " to finish");
    rc = OsLockDirectory(installDir.c_str(), &lock_);
  }
  result_ = rc;
}

InstallationLock::~InstallationLock() {
  if (result_ == NO_ERROR) OsUnlockDirectory(lock_);
}

bool InstallationLock::HeldOrReported() const {
  if (result_ == NO_ERROR) return true;
  LogPrintf("Error.  Could not find Lumenar installation directory.\n");
  ReportFailure(installDir_.c_str(), result_);
  return false;
}
