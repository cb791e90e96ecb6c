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
int WriteRefusal(const HostPath& file) {
  struct stat st;
  if (StatResolved(file, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (IsReadOnly(st)) return EACCES;
  if (FileInUse(file.host, st)) return ETXTBSY;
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
// replacing, the target's temporary file, put in place when the stream is
// closed after every write succeeded.
struct TextOutput {
  int fd = -1;                          // where the bytes go
  std::unique_ptr<TemporaryFile> temp;  // when replacing: fd is its fd
  int error = 0;  // the errno of the first write that failed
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
    if (out->error == 0) out->error = errno != 0 ? errno : EIO;
    return 0;
  }
  return ssize_t(size);
}

// A replaced file is put in place whole and flushed to disk, or not at all:
// the temporary file goes when anything failed, and the target stays as it
// was.
int TextClose(void* cookie) {
  std::unique_ptr<TextOutput> out(static_cast<TextOutput*>(cookie));
  // The reason a write failed is the reason the close fails.
  int error = out->error;
  if (!out->temp) {
    if (close(out->fd) != 0 && error == 0) error = errno;
  } else {
    if (error == 0 && fsync(out->fd) != 0) error = errno;
    if (error == 0) error = out->temp->PutInPlace();
    if (error == 0) FlushHostPath(HostDirectoryOf(out->temp->target()));
  }
  out.reset();  // and with it a temporary file not put in place
  if (error == 0) return 0;
  errno = error;
  return EOF;
}

// The open(2) flags of a parsed fopen mode.
int OpenFlags(const OpenMode& mode) {
  int access = mode.update ? O_RDWR : mode.kind == 'r' ? O_RDONLY : O_WRONLY;
  if (mode.kind == 'r') return access | O_CLOEXEC;
  return access | O_CLOEXEC | O_CREAT |
         (mode.kind == 'a' ? O_APPEND : O_TRUNC);
}

// Opens `path` only when it is, or becomes, a regular file, and never waits
// doing so: a FIFO, a device or a directory in a file's place fails with
// EACCES (EISDIR for a directory), as a file that cannot be read or written.
// Returns the descriptor, in blocking mode, or -1 with errno set.
int OpenRegularFile(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) error = errno;
  else if (S_ISDIR(st.st_mode)) error = EISDIR;
  else if (!S_ISREG(st.st_mode)) error = EACCES;
  // The status flags are the ones just given to open: F_SETFL takes the
  // same flags less O_NONBLOCK (it ignores the access mode and the
  // creation flags), so they need not be asked for first.
  else if (fcntl(fd, F_SETFL, flags) != 0) error = errno;
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Appends to the file itself; replaces it through its temporary file (see
// TextClose). Either way only a regular file, or none, may stand in the
// file's place, as for OpenRegularFile.
std::FILE* OpenTextOutput(const HostPath& file, const OpenMode& mode) {
  const std::string& path = file.host;
  auto out = std::make_unique<TextOutput>();
  if (mode.kind == 'a') {
    out->fd = OpenRegularFile(path, OpenFlags(mode));
  } else {
    struct stat st;
    if (StatResolved(file, &st) == 0 && !S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      return nullptr;
    }
    out->temp = std::make_unique<TemporaryFile>(path, 0666);
    if (int error = out->temp->error()) {
      errno = error;
      return nullptr;
    }
    out->fd = out->temp->fd();
  }
  if (out->fd < 0) return nullptr;
  cookie_io_functions_t io{};
  io.write = TextWrite;
  io.close = TextClose;
  std::FILE* stream = fopencookie(out.get(), "w", io);
  if (stream == nullptr) {
    int error = errno;
    if (!out->temp) close(out->fd);
    out.reset();  // and with it a temporary file
    errno = error;
    return nullptr;
  }
  out.release();
  return stream;
}

}  // namespace

// Read modes work on bytes. Only regular files are opened (see
// OpenRegularFile). Opening an existing read-only file for writing fails
// with EACCES, one in use with ETXTBSY; a path on an unusable drive fails
// with ENODEV.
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
    if (int refusal = WriteRefusal(file)) {
      errno = refusal;
      return nullptr;
    }
  }
  if (parsed.text()) {
    std::FILE* stream = OpenTextOutput(file, parsed);
    if (stream != nullptr && parsed.kind == 'a') NoteEntryAdded(file.host);
    return stream;
  }
  int fd = OpenRegularFile(file.host, OpenFlags(parsed));
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, mode);
  if (stream == nullptr) {
    int error = errno;
    close(fd);
    errno = error;
  } else if (parsed.writes()) {
    NoteEntryAdded(file.host);
  }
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
