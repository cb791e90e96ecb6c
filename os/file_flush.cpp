// OsFlushFile: a file or directory, then the directory that names it,
// written through to the disk. OsFlushFileData: the file alone.
#include "os/file_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/host_path.h"
#include "os/posix_host.h"

int FlushHostPath(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

namespace {

// Flushes the object at OS/2 path `path`, and with `andName` the directory
// that names it.
APIRET FlushOs2Path(PCSZ path, bool andName) {
  HostPath file;
  APIRET rc = ResolveOs2Path(path, &file);
  if (rc != NO_ERROR) return rc;
  if (int error = FlushHostPath(file.host)) {
    return ResultFromErrno(error, file.parentExists);
  }
  // The name: a file flushed under a name that is not is lost all the same.
  if (andName) {
    if (int error = FlushHostPath(HostDirectoryOf(file.host))) {
      return ResultFromErrno(error, true);
    }
  }
  return NO_ERROR;
}

}  // namespace

APIRET PosixOs2Host::OsFlushFileData(PCSZ path) {
  return FlushOs2Path(path, false);
}

APIRET PosixOs2Host::OsFlushFile(PCSZ path) { return FlushOs2Path(path, true); }
