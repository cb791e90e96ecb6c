#include "os/interrupts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "os/posix_host.h"

namespace {

volatile sig_atomic_t g_signal = 0;
// /dev/null, open for reading, to stand in for the console's input.
int g_noInput = -1;

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls here.
extern "C" void NoteInterrupt(int signal) {
  const int saved = errno;
  if (g_signal == 0) g_signal = signal;
  // A read of the console already waiting ends with EINTR; one about to
  // begin meets the end of input instead of waiting for a key.
  if (g_noInput >= 0) dup2(g_noInput, STDIN_FILENO);
  errno = saved;
}

bool StartedIgnored(int signal) {
  struct sigaction now {};
  return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

void OsCatchInterrupts() {
  if (g_noInput < 0) g_noInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : kInterrupts) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;  // no SA_RESTART: a wait is cut short
  for (int signal : kInterrupts) {
    if (!StartedIgnored(signal)) sigaction(signal, &action, nullptr);
  }
}

int OsInterruptSignal() { return g_signal; }

APIRET PosixOs2Host::OsQueryInterrupt(ULONG* signal) {
  const int noted = g_signal;
  if (noted == 0) return NO_ERROR;
  if (signal != nullptr) *signal = ULONG(noted);
  return ERROR_INTERRUPT;
}
