// OsLockDirectory: an exclusive flock on the directory itself. It creates
// nothing in the directory, and the kernel drops it when the process ends,
// however it ends, so an interrupted holder never leaves it behind.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "os/host_path.h"
#include "os/interrupts.h"
#include "os/posix_host.h"

namespace {

// The descriptors that hold locks now; only these are given back.
std::vector<int>& HeldLocks() {
  static std::vector<int> held;
  return held;
}

// The lock on the directory `path`; with `wait` false, a lock that another
// process holds is ERROR_SHARING_VIOLATION at once.
APIRET LockDirectory(PCSZ path, ULONG* lock, bool wait) {
  if (lock == nullptr) return ERROR_INVALID_PARAMETER;
  HostPath dir;
  APIRET rc = ResolveOs2Path(path, &dir);
  if (rc != NO_ERROR) return rc;
  int fd = open(dir.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ResultFromErrno(errno, dir.parentExists);
  while (flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR && OsInterruptSignal() == 0) continue;
    int error = errno;
    if (error == EINTR) {  // an interrupt: the run stops instead of waiting
      close(fd);
      return ERROR_INTERRUPT;
    }
    close(fd);
    return ResultFromErrno(error, true);
  }
  HeldLocks().push_back(fd);
  *lock = ULONG(fd);
  return NO_ERROR;
}

}  // namespace

APIRET PosixOs2Host::OsLockDirectory(PCSZ path, ULONG* lock) {
  return LockDirectory(path, lock, true);
}

APIRET PosixOs2Host::OsTryLockDirectory(PCSZ path, ULONG* lock) {
  return LockDirectory(path, lock, false);
}

APIRET PosixOs2Host::OsUnlockDirectory(ULONG lock) {
  std::vector<int>& held = HeldLocks();
  auto found = std::find(held.begin(), held.end(), int(lock));
  if (found == held.end()) return ERROR_INVALID_HANDLE;
  held.erase(found);
  close(int(lock));  // drops the lock
  return NO_ERROR;
}
