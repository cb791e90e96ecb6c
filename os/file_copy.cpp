#include "os/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/attributes.h"
#include "os/file_flush.h"
#include "os/host_path.h"
#include "os/temp_file.h"

namespace {

// An open file descriptor, closed on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= size_t(n);
  }
  return 0;
}

int CopyContent(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int error = WriteAll(to, buffer, size_t(n))) return error;
  }
}

// DOS attributes, permission bits and times of `st`, applied last so that
// the writes before do not move the times. The attributes go first: writing
// them needs write permission, which a read-only source's bits take away.
int CopyMetadata(const std::string& source, const struct stat& st, int to) {
  if (int error = CopyDosAttrib(source, to)) return error;
  if (fchmod(to, st.st_mode & 07777) != 0) return errno;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(to, times) != 0) return errno;
  return 0;
}

// Writes the content through to the disk; without `wait` only starts
// writing it there (StartWriteback), and no failure counts.
int Flush(int fd, bool wait) {
  if (!wait) {
    StartWriteback(fd);
    return 0;
  }
  return fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

APIRET CopyIntoPlace(const std::string& source, const std::string& target,
                     bool flush) {
  // Opened without waiting, so that a FIFO put in the file's place is
  // refused below instead of blocking the copy; reads of a regular file do
  // not heed the flag.
  Fd from(open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (from.get() < 0) return ResultFromErrno(errno, true);
  struct stat st;
  if (fstat(from.get(), &st) != 0) return ResultFromErrno(errno, true);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;

  // Readable by the owner alone until the source's permission bits are
  // copied.
  TemporaryFile temp(target, 0600);
  if (temp.error() != 0) return ResultFromErrno(temp.error(), false);
  int error = CopyContent(from.get(), temp.fd());
  if (error == 0) error = CopyMetadata(source, st, temp.fd());
  if (error == 0) error = Flush(temp.fd(), flush);
  if (error == 0) error = temp.PutInPlace();
  if (error != 0) return ResultFromErrno(error, true);
  return NO_ERROR;
}
