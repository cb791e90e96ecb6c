// OsFlushFile: a file or directory, then the directory that names it,
// written through to the disk. OsFlushFilesData: a group of files alone.
#include "os/file_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "os/host_path.h"
#include "os/posix_host.h"

int FlushHostPath(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

void StartWriteback(int fd) { sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

namespace {

// Files of a group held open at once: their writing is started together,
// then waited for. Far below any limit on open files.
constexpr ULONG kFlushWindow = 64;

// Opens the file at OS/2 path `path` and sets its unwritten content on its
// way to the disk without waiting for it. The descriptor, or -1 with the
// result code in *rc.
int StartFlush(PCSZ path, APIRET* rc) {
  HostPath file;
  *rc = ResolveOs2Path(path, &file);
  if (*rc != NO_ERROR) return -1;
  int fd = open(file.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *rc = ResultFromErrno(errno, file.parentExists);
    return -1;
  }
  StartWriteback(fd);
  return fd;
}

// Flushes paths[first] to paths[end - 1]: starts them all, then waits for
// each in turn.
APIRET FlushWindow(const PCSZ* paths, ULONG first, ULONG end, ULONG* failed) {
  std::vector<int> fds;
  APIRET rc = NO_ERROR;
  ULONG at = first;
  for (; at < end; ++at) {
    int fd = StartFlush(paths[at], &rc);
    if (fd < 0) break;
    fds.push_back(fd);
  }
  if (rc == NO_ERROR) {
    for (at = first; at < end; ++at) {
      if (fsync(fds[at - first]) != 0) {
        rc = ResultFromErrno(errno, true);
        break;
      }
    }
  }
  for (int fd : fds) close(fd);
  if (rc != NO_ERROR) *failed = at;
  return rc;
}

}  // namespace

APIRET PosixOs2Host::OsFlushFilesData(const PCSZ* paths, ULONG count,
                                      ULONG* failed) {
  for (ULONG first = 0; first < count; first += kFlushWindow) {
    const ULONG end = count - first < kFlushWindow ? count : first + kFlushWindow;
    APIRET rc = FlushWindow(paths, first, end, failed);
    if (rc != NO_ERROR) return rc;
  }
  return NO_ERROR;
}

APIRET PosixOs2Host::OsFlushFile(PCSZ path) {
  HostPath file;
  APIRET rc = ResolveOs2Path(path, &file);
  if (rc != NO_ERROR) return rc;
  if (int error = FlushHostPath(file.host)) {
    return ResultFromErrno(error, file.parentExists);
  }
  // The name: a file flushed under a name that is not is lost all the same.
  if (int error = FlushHostPath(HostDirectoryOf(file.host))) {
    return ResultFromErrno(error, true);
  }
  return NO_ERROR;
}
