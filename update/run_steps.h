// The steps that the update and its undo take alike before either changes
// anything: the banner and the installation found, the confirmation, and
// the lock that keeps a second run out.
#ifndef MENDRO_UPDATE_RUN_STEPS_H_
#define MENDRO_UPDATE_RUN_STEPS_H_

#include <string>

#include "os/os2.h"
#include "phases/run_state.h"

// The answer that lets a run go ahead.
constexpr int KEY_YES = 'y';

// Prints `prompt` (MSG_APPLY_PROMPT or MSG_UNDO_PROMPT) until the answer is
// "y", "n" or a carriage return, then "\n\n"; returns the answer. End of input, or input that
// cannot be read, counts as "n": there is nobody left to answer. An
// interrupt ends the prompt with an answer that is not KEY_YES, and leaves
// the prompt's line for the run's closing line to end.
int AskConfirmation(const char* prompt);

// The run cannot fit on the installation's file system; nothing has been
// created. The update's words, and the undo's.
void ReportNotEnoughSpace();
void ReportNotEnoughSpaceToUndo();

// The banner, the installation found and its free space (too little is
// told by `reportNoRoom`), and *run made for it, with the running
// executable as its payload module. False after the run's message, when
// there is no installation to go on with.
bool FindInstallation(RunState* run, void (*reportNoRoom)() = ReportNotEnoughSpace);

// Before anything is created or logged: an interrupt noted ends the run
// here, with the closing line on the console, and its exit status in
// *status.
bool StoppedByInterrupt(int* status);

// installDir\LEVEL_NAME: where the update keeps its backup copies.
std::string BackupDirectory(const std::string& installDir);

// The installation, held by this run alone from before it creates
// anything until it ends. A second run says once that it waits, waits
// here while the first works, then finds the first run's work done.
class InstallationLock {
 public:
  explicit InstallationLock(const std::string& installDir);
  ~InstallationLock();
  InstallationLock(const InstallationLock&) = delete;
  InstallationLock& operator=(const InstallationLock&) = delete;

  // True when held; else false after the run's message and the reason (the
  // directory is gone, or cannot be opened).
  bool HeldOrReported() const;

 private:
  std::string installDir_;
  ULONG lock_ = 0;
  APIRET result_ = ERROR_INVALID_HANDLE;
};

#endif  // MENDRO_UPDATE_RUN_STEPS_H_
