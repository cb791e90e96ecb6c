#include "os/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "os/interrupts.h"

namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Opens `fd` on /dev/null; where the host has none, on its root directory,
// which every read and write refuses. Either way the descriptor is taken.
void OpenOnNothing(int fd) {
  int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
  int opened = open("/dev/null", flags);
  if (opened < 0) opened = open("/", O_RDONLY | O_DIRECTORY);
  if (opened < 0 || opened == fd) return;
  dup2(opened, fd);
  close(opened);
}

}  // namespace

void OsStartProcess() {
  // In order: with 0 closed, the next open takes 0, and so on.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!IsOpen(fd)) OpenOnNothing(fd);
  }
  std::signal(SIGPIPE, SIG_IGN);
  OsCatchInterrupts();
}
