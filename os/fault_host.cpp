#include "os/fault_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/fs_info.h"

namespace {

// A stream over a real one whose writes draw on a shared room of bytes.
struct FillingStream {
  std::FILE* file;
  uint64_t* room;
};

ssize_t FillingRead(void* cookie, char* buffer, size_t size) {
  std::FILE* file = static_cast<FillingStream*>(cookie)->file;
  size_t n = std::fread(buffer, 1, size, file);
  return std::ferror(file) ? -1 : ssize_t(n);
}

ssize_t FillingWrite(void* cookie, const char* buffer, size_t size) {
  FillingStream* s = static_cast<FillingStream*>(cookie);
  size_t fits = size < *s->room ? size : size_t(*s->room);
  size_t n = std::fwrite(buffer, 1, fits, s->file);
  if (std::fflush(s->file) != 0) n = 0;
  *s->room -= n;
  if (n < size) errno = ENOSPC;
  return ssize_t(n);
}

int FillingSeek(void* cookie, off64_t* offset, int whence) {
  std::FILE* file = static_cast<FillingStream*>(cookie)->file;
  if (fseeko(file, *offset, whence) != 0) return -1;
  *offset = ftello(file);
  return 0;
}

int FillingClose(void* cookie) {
  FillingStream* s = static_cast<FillingStream*>(cookie);
  int rc = std::fclose(s->file);
  delete s;
  return rc;
}

bool ModeWrites(const char* mode) {
  return mode != nullptr && (mode[0] == 'w' || mode[0] == 'a' ||
                             std::strchr(mode, '+') != nullptr);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool Match(const char* pattern, const char* text) {
  for (; *pattern != '\0'; ++pattern, ++text) {
    if (*pattern == '*') {
      for (const char* rest = text;; ++rest) {
        if (Match(pattern + 1, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*text == '\0') return false;
    if (*pattern != '?' && Lower(*pattern) != Lower(*text)) return false;
  }
  return *text == '\0';
}

}  // namespace

bool MatchesPathPattern(const std::string& pattern, const std::string& text) {
  return pattern.empty() || Match(pattern.c_str(), text.c_str());
}

FaultHost::FaultHost() : Os2HostWrapper(CurrentOs2Host()) {
  previous_ = SetOs2Host(this);
}

FaultHost::~FaultHost() { SetOs2Host(previous_); }

void FaultHost::Fail(Os2Call call, const std::string& pattern,
                     APIRET result) {
  rules_.push_back({call, pattern, result});
}

void FaultHost::SetFreeBytes(ULONG drive, uint64_t freeBytes) {
  freeBytes_[drive] = freeBytes;
}

void FaultHost::FillUpAfter(const std::string& pattern, uint64_t bytes) {
  fullPattern_ = pattern;
  fills_ = true;
  room_ = bytes;
}

void FaultHost::SetDateTime(const DATETIME& dt) {
  dateTime_ = dt;
  dateTimeSet_ = true;
}

int FaultHost::Calls(Os2Call call) const { return calls_[int(call)]; }

bool FaultHost::Failed(Os2Call call, const char* path, APIRET* result) {
  ++calls_[int(call)];
  std::string text = path != nullptr ? path : "";
  for (const Rule& rule : rules_) {
    if (rule.call == call && MatchesPathPattern(rule.pattern, text)) {
      *result = rule.result;
      return true;
    }
  }
  return false;
}

APIRET FaultHost::DosQueryModuleHandle(PCSZ name, HMODULE* module) {
  APIRET rc;
  if (Failed(Os2Call::QueryModuleHandle, name, &rc)) return rc;
  return Os2HostWrapper::DosQueryModuleHandle(name, module);
}

APIRET FaultHost::DosLoadModule(PSZ failName, ULONG cbFailName, PCSZ name,
                                HMODULE* module) {
  APIRET rc;
  if (Failed(Os2Call::LoadModule, name, &rc)) return rc;
  return Os2HostWrapper::DosLoadModule(failName, cbFailName, name, module);
}

APIRET FaultHost::DosQueryModuleName(HMODULE module, ULONG cbName,
                                     char* name) {
  APIRET rc;
  if (Failed(Os2Call::QueryModuleName, "", &rc)) return rc;
  return Os2HostWrapper::DosQueryModuleName(module, cbName, name);
}

APIRET FaultHost::DosGetInfoBlocks(PTIB* tib, PPIB* pib) {
  APIRET rc;
  if (Failed(Os2Call::GetInfoBlocks, "", &rc)) return rc;
  return Os2HostWrapper::DosGetInfoBlocks(tib, pib);
}

APIRET FaultHost::DosError(ULONG flags) {
  APIRET rc;
  if (Failed(Os2Call::Error, "", &rc)) return rc;
  return Os2HostWrapper::DosError(flags);
}

APIRET FaultHost::DosQueryFSInfo(ULONG drive, ULONG level, PVOID buffer,
                                 ULONG cb) {
  char name[3] = {char(drive >= 1 && drive <= 26 ? 'A' + drive - 1 : '?'),
                  ':', '\0'};
  APIRET rc;
  if (Failed(Os2Call::QueryFSInfo, name, &rc)) return rc;
  if (FixedFreeSpace(drive, level, buffer, cb, &rc)) return rc;
  return Os2HostWrapper::DosQueryFSInfo(drive, level, buffer, cb);
}

APIRET FaultHost::OsQueryPathFSInfo(PCSZ path, ULONG level, PVOID buffer,
                                    ULONG cb) {
  APIRET rc;
  if (Failed(Os2Call::QueryFSInfo, path, &rc)) return rc;
  char letter = path != nullptr ? path[0] : '\0';
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (letter >= 'A' && letter <= 'Z' && path[1] == ':' &&
      FixedFreeSpace(ULONG(letter - 'A' + 1), level, buffer, cb, &rc)) {
    return rc;
  }
  return Os2HostWrapper::OsQueryPathFSInfo(path, level, buffer, cb);
}

bool FaultHost::FixedFreeSpace(ULONG drive, ULONG level, PVOID buffer,
                               ULONG cb, APIRET* result) const {
  auto figure = freeBytes_.find(drive);
  if (figure == freeBytes_.end()) return false;
  if (level != FSIL_ALLOC) {
    *result = ERROR_INVALID_LEVEL;
  } else if (buffer == nullptr || cb < sizeof(FSALLOCATE)) {
    *result = ERROR_BUFFER_OVERFLOW;
  } else {
    FSALLOCATE record =
        DescribeFreeSpace(figure->second, figure->second * 2, 1);
    std::memcpy(buffer, &record, sizeof record);
    *result = NO_ERROR;
  }
  return true;
}

APIRET FaultHost::DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer,
                                   ULONG cb) {
  APIRET rc;
  if (Failed(Os2Call::QueryPathInfo, path, &rc)) return rc;
  return Os2HostWrapper::DosQueryPathInfo(path, level, buffer, cb);
}

APIRET FaultHost::DosSetPathInfo(PCSZ path, ULONG level, PVOID buffer,
                                 ULONG cb, ULONG options) {
  APIRET rc;
  if (Failed(Os2Call::SetPathInfo, path, &rc)) return rc;
  return Os2HostWrapper::DosSetPathInfo(path, level, buffer, cb, options);
}

APIRET FaultHost::DosCopy(PCSZ source, PCSZ target, ULONG options) {
  APIRET rc;
  if (Failed(Os2Call::Copy, target, &rc)) return rc;
  return Os2HostWrapper::DosCopy(source, target, options);
}

APIRET FaultHost::DosReplaceModule(PCSZ oldModule, PCSZ newModule,
                                   PCSZ backupModule) {
  APIRET rc;
  if (Failed(Os2Call::ReplaceModule, oldModule, &rc)) return rc;
  return Os2HostWrapper::DosReplaceModule(oldModule, newModule, backupModule);
}

APIRET FaultHost::DosDelete(PCSZ path) {
  APIRET rc;
  if (Failed(Os2Call::Delete, path, &rc)) return rc;
  return Os2HostWrapper::DosDelete(path);
}

APIRET FaultHost::DosCreateDir(PCSZ path, PVOID eaop) {
  APIRET rc;
  if (Failed(Os2Call::CreateDir, path, &rc)) return rc;
  return Os2HostWrapper::DosCreateDir(path, eaop);
}

APIRET FaultHost::DosDeleteDir(PCSZ path) {
  APIRET rc;
  if (Failed(Os2Call::DeleteDir, path, &rc)) return rc;
  return Os2HostWrapper::DosDeleteDir(path);
}

APIRET FaultHost::DosGetDateTime(DATETIME* dt) {
  APIRET rc;
  if (Failed(Os2Call::GetDateTime, "", &rc)) return rc;
  if (dateTimeSet_ && dt != nullptr) {
    *dt = dateTime_;
    return NO_ERROR;
  }
  return Os2HostWrapper::DosGetDateTime(dt);
}

std::FILE* FaultHost::OsFileOpen(const char* path, const char* mode) {
  APIRET error;
  if (Failed(Os2Call::FileOpen, path, &error)) {
    errno = int(error);
    return nullptr;
  }
  std::FILE* file = Os2HostWrapper::OsFileOpen(path, mode);
  if (file == nullptr || !fills_ || !ModeWrites(mode) ||
      !MatchesPathPattern(fullPattern_, path != nullptr ? path : "")) {
    return file;
  }
  cookie_io_functions_t io{FillingRead, FillingWrite, FillingSeek,
                           FillingClose};
  FillingStream* cookie = new FillingStream{file, &room_};
  std::FILE* filling = fopencookie(cookie, mode, io);
  if (filling == nullptr) {
    std::fclose(file);
    delete cookie;
  }
  return filling;
}

int FaultHost::OsUtime(const char* path, long accessTime,
                       long modificationTime) {
  APIRET error;
  if (Failed(Os2Call::Utime, path, &error)) {
    errno = int(error);
    return -1;
  }
  return Os2HostWrapper::OsUtime(path, accessTime, modificationTime);
}

APIRET FaultHost::OsFlushFile(PCSZ path) {
  APIRET rc;
  if (Failed(Os2Call::FlushFile, path, &rc)) return rc;
  return Os2HostWrapper::OsFlushFile(path);
}

APIRET FaultHost::OsFlushFilesData(const PCSZ* paths, ULONG count,
                                   ULONG* failed) {
  for (ULONG i = 0; i < count; ++i) {
    APIRET rc;
    if (!Failed(Os2Call::FlushFile, paths[i], &rc)) continue;
    if (i > 0) {
      APIRET before = Os2HostWrapper::OsFlushFilesData(paths, i, failed);
      if (before != NO_ERROR) return before;
    }
    *failed = i;
    return rc;
  }
  return Os2HostWrapper::OsFlushFilesData(paths, count, failed);
}

APIRET FaultHost::OsLockDirectory(PCSZ path, ULONG* lock) {
  APIRET rc;
  if (Failed(Os2Call::LockDirectory, path, &rc)) return rc;
  return Os2HostWrapper::OsLockDirectory(path, lock);
}
