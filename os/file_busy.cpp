#include "os/file_busy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool HeldByFlock(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    held = errno == EWOULDBLOCK;
  }
  close(fd);  // also drops the probe's own lock
  return held;
}

bool RunningExecutable(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return errno == ETXTBSY;
}

}  // namespace

bool FileInUse(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  // One descriptor opened for reading and writing asks both questions: the
  // open is refused for a running executable (as a write-only one would
  // be), and it takes the flock probe (which does not depend on the mode
  // of the descriptor). Where this process may not both read and write the
  // file, each question is asked with a descriptor of its own.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ETXTBSY) return true;
    return HeldByFlock(path) || RunningExecutable(path);
  }
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // also drops the probe's own lock
  return held;
}
