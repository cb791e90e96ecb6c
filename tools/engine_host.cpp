// The host tvx runs the engine on (see engine_host.h).
#include "tools/engine_host.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/named_file.h"
#include "tvx/crc32.h"

// Puts a host over the current one that sends the engine's opens and time stamps of the NEW path
// to a stage and notes why opens and look-ups failed. The flag created_ decides where a read of
// NEW goes: to the stage once the engine has created it, before that to the existing file or to a
// one-byte MemoryFile. Each EngineHost restores the host it replaced, so nested ones must be
// destroyed in reverse order.
MemoryFile::MemoryFile(const std::string& bytes) {
  fd_ = memfd_create("tvx", MFD_CLOEXEC);
  // A short write counts as failure too; fd_ is then -1, which Open() and Size() report.
  if (fd_ >= 0 && !bytes.empty() &&
      write(fd_, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
    close(fd_);
    fd_ = -1;
  }
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) close(fd_);
}

std::FILE* MemoryFile::Open(const char* mode) {
  if (fd_ < 0) {
    // The errno of the failed constructor may be long overwritten, so a fixed one is given.
    errno = ENOMEM;
    return nullptr;
  }
  // fdopen does not truncate, even for "w", so the old contents are removed here.
  if (mode[0] == 'w' && ftruncate(fd_, 0) != 0) return nullptr;
  // The streams share the file position; only one is open at a time.
  if (lseek(fd_, 0, SEEK_SET) != 0) return nullptr;
  // The stream gets its own descriptor: fclose closes the copy, and the contents stay until the
  // destructor.
  int fd = dup(fd_);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, mode);
  if (f == nullptr) close(fd);
  return f;
}

long long MemoryFile::Size() const {
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 ? st.st_size : -1;
}

namespace {

// One byte whose checksum is not crc.
std::string NotNewBytes(uint32_t crc) {
  const unsigned char zero = 0;
  // Two different single bytes never share a CRC-32, so if the zero byte matches crc, the byte 1
  // cannot.
  return std::string(1, Crc32Buffer(0, &zero, 1) == crc ? '\1' : '\0');
}

}  // namespace

EngineHost::EngineHost(const char* newPath, bool newExists, uint32_t newCrc,
                       NewFileStage* stage)
    : Os2HostWrapper(CurrentOs2Host()),
      newPath_(newPath),
      newExists_(newExists),
      stage_(stage),
      notNew_(newExists ? std::string() : NotNewBytes(newCrc)) {
  previous_ = SetOs2Host(this);
}

EngineHost::~EngineHost() { SetOs2Host(previous_); }

std::string EngineHost::Reason(const char* path) const {
  auto found = reasons_.find(path);
  return found == reasons_.end() ? std::string() : found->second;
}

std::FILE* EngineHost::OsFileOpen(const char* path, const char* mode) {
  std::FILE* f;
  // Compared as spelt: another spelling of the same file goes to the host beneath.
  if (newPath_ != path) {
    f = Os2HostWrapper::OsFileOpen(path, mode);
  } else if (mode[0] != 'r') {
    f = stage_->Create();
    // After a failed Create(), reads go to what was there before creation.
    created_ = f != nullptr;
  } else if (created_) {
    f = stage_->OpenCreated();
  } else {
    f = newExists_ ? Os2HostWrapper::OsFileOpen(path, mode)
                   : notNew_.Open(mode);
  }
  if (f == nullptr) {
    // Building and storing the text may change errno, which the caller still needs.
    int error = errno;
    reasons_[path] = SystemReason(error);
    errno = error;
  }
  return f;
}

int EngineHost::OsUtime(const char* path, long accessTime,
                        long modificationTime) {
  if (newPath_ == path && created_)
    return stage_->Stamp(accessTime, modificationTime);
  return Os2HostWrapper::OsUtime(path, accessTime, modificationTime);
}

APIRET EngineHost::DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer,
                                    ULONG cb) {
  APIRET rc = Os2HostWrapper::DosQueryPathInfo(path, level, buffer, cb);
  if (rc != NO_ERROR) reasons_[path] = ResultReason(rc);
  return rc;
}
