#include "tests/support/terminal_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

TerminalProcess::TerminalProcess(const std::string& program,
                                 const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const std::string slave = ptsname(master_);
  pid_ = fork();
  if (pid_ != 0) return;
  // The child: a session of its own, the terminal as its controlling one.
  setsid();
  int tty = open(slave.c_str(), O_RDWR);
  if (tty < 0) _exit(127);
  // An interrupt key makes the terminal drop the output not yet read from
  // it, unless told not to: what the program wrote just before Ctrl-C
  // would then show or not as the test's reads happen to fall. The tests
  // read everything the program wrote.
  termios modes;
  if (tcgetattr(tty, &modes) == 0) {
    modes.c_lflag |= NOFLSH;
    tcsetattr(tty, TCSANOW, &modes);
  }
  dup2(tty, 0);
  dup2(tty, 1);
  dup2(tty, 2);
  if (tty > 2) close(tty);
  ExecProgram(program, args, env);
}

TerminalProcess::~TerminalProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

// False means that no more output can come. A timeout returns true, so callers must keep their own
// deadline.
bool TerminalProcess::ReadSome(int timeoutMs) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;  // EIO once the program's side is closed
  shown_.append(buffer, size_t(n));
  return true;
}

bool TerminalProcess::WaitFor(const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shown_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end || !ReadSome(100)) return false;
  }
  return true;
}

void TerminalProcess::Type(const std::string& keys) {
  if (master_ >= 0 && write(master_, keys.data(), keys.size()) < 0) return;
}

void TerminalProcess::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool TerminalProcess::EndsWithin(int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) {
      // Clearing the pid keeps the destructor from killing an unrelated process that has taken
      // over the number; status_ stays for a later Wait.
      pid_ = -1;
      return true;
    }
    // With the output over, ReadSome returns at once, so this pause keeps the loop from spinning
    // until the program can be reaped.
    if (!ReadSome(50)) usleep(10000);
  }
  return false;
}

ProcessResult TerminalProcess::Wait() {
  // The terminal reports the end of output once the program, the last to
  // hold its side, has ended.
  while (ReadSome(100)) {
  }
  ProcessResult r;
  // Holds the real status if EndsWithin has already reaped the child, and -1 otherwise; -1 leaves
  // the result's defaults untouched.
  int status = status_;
  if (pid_ > 0 && waitpid(pid_, &status, 0) != pid_) status = -1;
  if (status != -1) {
    if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  }
  pid_ = -1;
  r.output = shown_;
  return r;
}
