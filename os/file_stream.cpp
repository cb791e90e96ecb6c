// Streams and utime by OS/2 path. Text output ("w", "a") stores each line
// end as CR LF through a cookie stream, so callers get an ordinary FILE*
// whose fwrite, fflush and fclose report write errors such as a full disk.
// Text output that replaces a file ("w") reaches it whole and flushed to
// disk when the stream is closed, or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "os/attributes.h"
#include "os/directory_cache.h"
#include "os/file_busy.h"
#include "os/file_flush.h"
#include "os/host_path.h"
#include "os/posix_host.h"
#include "os/temp_file.h"

namespace {

struct OpenMode {
  char kind = 0;         // 'r', 'w' or 'a'
  bool update = false;   // '+'
  bool binary = false;   // 'b'
  bool writes() const { return kind != 'r' || update; }
  // Pure text output; every other mode works on bytes.
  bool text() const { return !binary && !update && kind != 'r'; }
};

bool ParseMode(const char* mode, OpenMode* parsed) {
  if (mode == nullptr) return false;
  parsed->kind = mode[0];
  if (parsed->kind != 'r' && parsed->kind != 'w' && parsed->kind != 'a') {
    return false;
  }
  parsed->update = std::strchr(mode, '+') != nullptr;
  parsed->binary = std::strchr(mode, 'b') != nullptr;
  return true;
}

int ErrnoFromResult(APIRET rc) {
  switch (rc) {
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
      return ENODEV;
    default:
      return ENOENT;
  }
}

// May an existing file be opened for writing? 0 or the errno to fail with.
int WriteRefusal(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (IsReadOnly(st)) return EACCES;
  if (FileInUse(path)) return ETXTBSY;
  return 0;
}

ssize_t WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    data += n;
    size -= size_t(n);
  }
  return 0;
}

// A text output stream's file: the file itself when appending; when
// replacing, the target's temporary file, renamed over the target when the
// stream is closed after every write succeeded.
struct TextOutput {
  int fd = -1;
  std::string target;  // empty when appending
  bool failed = false;
};

// Writes `size` bytes with each "\n" stored as "\r\n". Returns the count of
// bytes taken from `buffer` (all of them) or 0 with errno set.
ssize_t TextWrite(void* cookie, const char* buffer, size_t size) {
  TextOutput* out = static_cast<TextOutput*>(cookie);
  std::string bytes;
  bytes.reserve(size + size / 16 + 2);
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] == '\n') bytes += '\r';
    bytes += buffer[i];
  }
  if (WriteAll(out->fd, bytes.data(), bytes.size()) != 0) {
    out->failed = true;
    return 0;
  }
  return ssize_t(size);
}

// A replaced file is put in place whole and flushed to disk, or not at all:
// the temporary file goes when anything failed, and the target stays as it
// was.
int TextClose(void* cookie) {
  std::unique_ptr<TextOutput> out(static_cast<TextOutput*>(cookie));
  int error = out->failed ? EIO : 0;
  if (error == 0 && !out->target.empty() && fsync(out->fd) != 0) error = errno;
  if (close(out->fd) != 0 && error == 0) error = errno;
  if (!out->target.empty()) {
    const std::string temp = TemporaryPathFor(out->target);
    if (error == 0 && rename(temp.c_str(), out->target.c_str()) != 0) {
      error = errno;
    }
    if (error != 0) {
      unlink(temp.c_str());
    } else {
      NoteEntryAdded(out->target);
      FlushHostPath(HostDirectoryOf(out->target));
    }
  }
  if (error == 0) return 0;
  errno = error;
  return EOF;
}

std::FILE* OpenTextOutput(const std::string& path, bool append) {
  auto out = std::make_unique<TextOutput>();
  if (append) {
    out->fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND,
                   0666);
  } else {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    out->fd = CreateTemporaryFor(path, 0666);
    out->target = path;
  }
  if (out->fd < 0) return nullptr;
  cookie_io_functions_t io{};
  io.write = TextWrite;
  io.close = TextClose;
  std::FILE* stream = fopencookie(out.get(), "w", io);
  if (stream == nullptr) {
    int error = errno;
    close(out->fd);
    if (!append) unlink(TemporaryPathFor(path).c_str());
    errno = error;
    return nullptr;
  }
  out.release();
  return stream;
}

}  // namespace

// Read modes work on bytes. Opening an existing read-only file for writing
// fails with EACCES, one in use with ETXTBSY; a path on an unusable drive
// fails with ENODEV.
std::FILE* PosixOs2Host::OsFileOpen(const char* path, const char* mode) {
  OpenMode parsed;
  if (!ParseMode(mode, &parsed)) {
    errno = EINVAL;
    return nullptr;
  }
  HostPath file;
  APIRET rc = ResolveOs2Path(path, &file);
  if (rc != NO_ERROR) {
    errno = ErrnoFromResult(rc);
    return nullptr;
  }
  if (parsed.writes()) {
    if (int refusal = WriteRefusal(file.host)) {
      errno = refusal;
      return nullptr;
    }
  }
  if (parsed.text()) {
    std::FILE* stream = OpenTextOutput(file.host, parsed.kind == 'a');
    if (stream != nullptr && parsed.kind == 'a') NoteEntryAdded(file.host);
    return stream;
  }
  std::FILE* stream = std::fopen(file.host.c_str(), mode);
  if (stream != nullptr && parsed.writes()) NoteEntryAdded(file.host);
  return stream;
}

int PosixOs2Host::OsUtime(const char* path, long accessTime,
                          long modificationTime) {
  HostPath file;
  APIRET rc = ResolveOs2Path(path, &file);
  if (rc != NO_ERROR) {
    errno = ErrnoFromResult(rc);
    return -1;
  }
  struct timespec times[2] = {{accessTime, 0}, {modificationTime, 0}};
  return utimensat(AT_FDCWD, file.host.c_str(), times, 0);
}
