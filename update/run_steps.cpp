/*
 * Takes a run from the banner to sole hold of the installation. FindInstallation fills the run
 * state, AskConfirmation gets the user's answer, and InstallationLock keeps the directory locked
 * until it is destroyed. An interrupt is polled through InterruptSignal, so RunUpdate calls
 * StoppedByInterrupt after these steps, before it acts on their results.
 */
#include "update/run_steps.h"

#include <cstdio>

#include "console/console_input.h"
#include "console/log.h"
#include "console/messages.h"
#include "console/reason.h"
#include "product/levels.h"
#include "update/discovery.h"
#include "update/exit_status.h"
#include "update/stop_report.h"

namespace {

constexpr int KEY_NO = 'n';
// Carriage return; a line feed (10) is not an accepted answer and brings the prompt again.
constexpr int KEY_ENTER = 13;
constexpr int KEY_INTERRUPT = -1;  // not a key: an interrupt ended the prompt

// Console input: one character, 0..255 (CR LF reads as LF), or 0 when none
// can be read (end of input, or input that cannot be read).
int ReadKey() {
  int c = ReadConsoleChar();
  return c == EOF ? 0 : c;
}

void PrintBanner() {
  std::printf(MSG_BANNER, PAYLOAD_LEVEL, PAYLOAD_LEVEL, MENDRO_WEB_ADDRESS);
}

}  // namespace

int AskConfirmation(const char* prompt) {
  int answer;
  do {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    answer = ReadKey();
    // A NUL character also reads as 0 and only repeats the prompt; at a real end of input,
    // repeating would never stop.
    if (answer == 0 && ConsoleInputEnded())
      answer = InterruptSignal() ? KEY_INTERRUPT : KEY_NO;
  } while (answer != KEY_YES && answer != KEY_NO && answer != KEY_ENTER &&
           answer != KEY_INTERRUPT);
  if (answer != KEY_INTERRUPT) std::printf(MSG_AFTER_ANSWER);
  return answer;
}

void ReportNotEnoughSpace() { LogPrintf(MSG_NO_ROOM_FOR_UPDATE); }

void ReportNotEnoughSpaceToUndo() { LogPrintf(MSG_NO_ROOM_FOR_UNDO); }

bool FindInstallation(RunState* run, void (*reportNoRoom)()) {
  PrintBanner();
  std::string installDir;
  if (!FindInstallDirectory(&installDir)) {
    // After an interrupt, StoppedByInterrupt prints the closing line instead.
    if (!InterruptSignal())
      LogPrintf(MSG_INSTALL_NOT_FOUND);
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
  // Tried without waiting first, so that the waiting message appears only when another run holds
  // the lock; the second call's result then replaces the violation.
  if (rc == ERROR_SHARING_VIOLATION) {
    ReportReason(MSG_REASON_WAITING(installDir));
    rc = OsLockDirectory(installDir.c_str(), &lock_);
  }
  result_ = rc;
}

InstallationLock::~InstallationLock() {
  // lock_ is a handle to release only if locking succeeded.
  if (result_ == NO_ERROR) OsUnlockDirectory(lock_);
}

bool InstallationLock::HeldOrReported() const {
  if (result_ == NO_ERROR) return true;
  LogPrintf(MSG_INSTALL_NOT_FOUND);
  ReportFailure(installDir_.c_str(), result_);
  return false;
}
