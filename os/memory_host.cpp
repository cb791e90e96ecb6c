/*
 * Serves file calls from a map of path text to a shared byte string. OsFileOpen wraps a
 * MemoryStream in a glibc cookie stream, so stdio calls on it end up in the four Stream functions,
 * which work on the file's own string. The map entry and its open streams share that string, so
 * flushed writes show at once in Get, DosQueryPathInfo and other streams. Set and deletion only
 * detach the entry, and streams already open keep the old buffer. Bytes still in stdio's buffer
 * are not seen until a flush, seek or close.
 */
#include "os/memory_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// An open stream on a file's bytes: a position, and what the mode allows.
struct MemoryStream {
  std::shared_ptr<std::string> bytes;
  size_t position = 0;
  bool append = false;
};

// A seek may have left the position past the end. That case returns 0, end of file, before the
// subtraction below could wrap around.
ssize_t StreamRead(void* cookie, char* buffer, size_t size) {
  MemoryStream* s = static_cast<MemoryStream*>(cookie);
  if (s->position >= s->bytes->size()) return 0;
  const size_t n = std::min(size, s->bytes->size() - s->position);
  std::memcpy(buffer, s->bytes->data() + s->position, n);
  s->position += n;
  return ssize_t(n);
}

// Overwrites what lies under the position and appends the rest. With 10 bytes held, position 8 and
// size 5, the overlap is 2 and the string grows to 13.
ssize_t StreamWrite(void* cookie, const char* buffer, size_t size) {
  MemoryStream* s = static_cast<MemoryStream*>(cookie);
  std::string& bytes = *s->bytes;
  // Append mode goes to the end before each write, whatever seeks came before.
  if (s->append) s->position = bytes.size();
  // A gap left by a seek past the end is filled with zero bytes, and replace needs a position
  // inside the string.
  if (s->position > bytes.size()) bytes.resize(s->position, '\0');
  const size_t overlap = std::min(size, bytes.size() - s->position);
  bytes.replace(s->position, overlap, buffer, size);
  s->position += size;
  return ssize_t(size);
}

// On success the new absolute position must be stored through offset, as stdio takes it from
// there. A target past the end is accepted, and the string grows only when something is written.
int StreamSeek(void* cookie, off64_t* offset, int whence) {
  MemoryStream* s = static_cast<MemoryStream*>(cookie);
  off64_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? off64_t(s->position)
                                      : off64_t(s->bytes->size());
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
    errno = EINVAL;
    return -1;
  }
  const off64_t target = base + *offset;
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  s->position = size_t(target);
  *offset = target;
  return 0;
}

// Drops the stream's share of the bytes, which frees them if the file has since been deleted or
// set anew.
int StreamClose(void* cookie) {
  delete static_cast<MemoryStream*>(cookie);
  return 0;
}

}  // namespace

void UnservedOs2Host::Refuse(const char* call) const {
  std::fprintf(stderr, "%s does not serve %s\n", name_, call);
  std::abort();
}

// installed_ is declared after files_, so the map is ready before calls arrive and is destroyed
// only after the previous host is back.
MemoryHost::MemoryHost() : UnservedOs2Host("MemoryHost") {}

MemoryHost::~MemoryHost() = default;

void MemoryHost::Set(const std::string& path, const std::string& bytes) {
  // An existing entry keeps its writeTime; only the bytes are exchanged.
  File& f = files_[path];
  // A fresh buffer: a stream still open on the old bytes keeps them.
  f.bytes = std::make_shared<std::string>(bytes);
}

bool MemoryHost::Exists(const std::string& path) const {
  return files_.count(path) != 0;
}

std::string MemoryHost::Get(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? std::string() : *it->second.bytes;
}

void MemoryHost::Remove(const std::string& path) { files_.erase(path); }

long MemoryHost::WriteTime(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? -1 : it->second.writeTime;
}

std::FILE* MemoryHost::OsFileOpen(const char* path, const char* mode) {
  const char kind = mode[0];
  if (kind != 'r' && kind != 'w' && kind != 'a') {
    errno = EINVAL;
    return nullptr;
  }
  auto it = files_.find(path);
  if (kind == 'r' && it == files_.end()) {
    errno = ENOENT;
    return nullptr;
  }
  if (it == files_.end()) {
    it = files_.emplace(path, File()).first;
    it->second.bytes = std::make_shared<std::string>();
  }
  // Empties the shared string in place, unlike Set, so streams already open on the file see it
  // emptied too.
  if (kind == 'w') it->second.bytes->clear();
  MemoryStream* stream = new MemoryStream;
  stream->bytes = it->second.bytes;
  stream->append = kind == 'a';
  cookie_io_functions_t io{};
  io.read = StreamRead;
  io.write = StreamWrite;
  io.seek = StreamSeek;
  io.close = StreamClose;
  std::FILE* f = fopencookie(stream, mode, io);
  // A failed fopencookie never calls StreamClose, so the stream is freed here.
  if (f == nullptr) delete stream;
  return f;
}

int MemoryHost::OsUtime(const char* path, long, long modificationTime) {
  auto it = files_.find(path);
  if (it == files_.end()) {
    errno = ENOENT;
    return -1;
  }
  // Only this call changes writeTime; writing through a stream leaves it alone.
  it->second.writeTime = modificationTime;
  return 0;
}

APIRET MemoryHost::DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer,
                                    ULONG cb) {
  if (level != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (cb < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  auto it = files_.find(path);
  if (it == files_.end()) return ERROR_FILE_NOT_FOUND;
  FILESTATUS3 status{};
  // Capped so that a size beyond 32 bits does not wrap to a small one. Dates and attributes stay
  // zero.
  status.cbFile = ULONG(std::min<size_t>(it->second.bytes->size(), 0xFFFFFFFFu));
  status.cbFileAlloc = status.cbFile;
  std::memcpy(buffer, &status, sizeof status);
  return NO_ERROR;
}

APIRET MemoryHost::DosDelete(PCSZ path) {
  return files_.erase(path) != 0 ? NO_ERROR : ERROR_FILE_NOT_FOUND;
}
