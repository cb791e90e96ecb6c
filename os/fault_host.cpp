/*
 * Puts a layer over the current host that can fail calls or change what they report. The macro at
 * the end turns each entry of host_calls.h into a FaultHost method: it asks Failed, which counts
 * the call and searches the rules, and then either returns the failure or calls the same method of
 * Figures. Figures answers from its set values or passes the call to the wrapped host. Streams
 * opened for writing may be wrapped once more, so that their writes draw on one byte count kept in
 * Figures.
 */
#include "os/fault_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "os/fs_info.h"

namespace {

// A stream over a real one whose writes draw on a shared room of bytes.
struct FillingStream {
  // Owned by this record once the outer stream exists, and closed by FillingClose.
  std::FILE* file;
  // Points at the count inside Figures, so a filling stream must be closed before its FaultHost is
  // destroyed.
  uint64_t* room;
};

// Zero tells the outer stream that the file ended and -1 that reading failed, which is why a short
// count is checked with ferror.
ssize_t FillingRead(void* cookie, char* buffer, size_t size) {
  std::FILE* file = static_cast<FillingStream*>(cookie)->file;
  size_t n = std::fread(buffer, 1, size, file);
  return std::ferror(file) ? -1 : ssize_t(n);
}

// With 300 bytes of room and 700 to write, 300 reach the file, the room drops to 0 and 300 is
// returned with ENOSPC. The outer stream takes the short count as a write error. A cookie's write
// function must not return a negative number, so a total failure is 0.
ssize_t FillingWrite(void* cookie, const char* buffer, size_t size) {
  FillingStream* s = static_cast<FillingStream*>(cookie);
  size_t fits = size < *s->room ? size : size_t(*s->room);
  size_t n = std::fwrite(buffer, 1, fits, s->file);
  // Flushed at once, so that bytes charged to the room have left the inner buffer. If the flush
  // fails, none are counted.
  if (std::fflush(s->file) != 0) n = 0;
  *s->room -= n;
  if (n < size) errno = ENOSPC;
  return ssize_t(n);
}

// The outer stream expects the resulting position back through `offset`, also when the seek was
// relative to the current position or the end.
int FillingSeek(void* cookie, off64_t* offset, int whence) {
  std::FILE* file = static_cast<FillingStream*>(cookie)->file;
  if (fseeko(file, *offset, whence) != 0) return -1;
  *offset = ftello(file);
  return 0;
}

// The record is freed even when closing fails, because the outer stream does not call back after
// this.
int FillingClose(void* cookie) {
  FillingStream* s = static_cast<FillingStream*>(cookie);
  int rc = std::fclose(s->file);
  delete s;
  return rc;
}

// True for "wb", "a" and "r+b", false for "rb".
bool ModeWrites(const char* mode) {
  return mode != nullptr && (mode[0] == 'w' || mode[0] == 'a' ||
                             std::strchr(mode, '+') != nullptr);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The whole text has to match, not just a part of it. A '*' tries the rest of the pattern at each
// remaining position, the end included, so a trailing '*' also matches nothing.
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

// The drive a DosQueryFSInfo rule is matched with: "C:" for 3.
std::string FaultDriveName(ULONG drive) {
  // A number outside 1 to 26 becomes "?:", which no pattern naming a drive letter matches.
  return {char(drive >= 1 && drive <= 26 ? 'A' + drive - 1 : '?'), ':'};
}

// What a call failed by a rule returns: the rule's result, or for the
// stream calls their failure with the result as errno.
template <typename Result>
Result FailedResult(APIRET rc);
// The general template has no body, so a host call with a new result type needs its own
// specialisation here.
template <>
APIRET FailedResult<APIRET>(APIRET rc) {
  return rc;
}
template <>
std::FILE* FailedResult<std::FILE*>(APIRET rc) {
  errno = int(rc);
  return nullptr;
}
template <>
int FailedResult<int>(APIRET rc) {
  errno = int(rc);
  return -1;
}

}  // namespace

bool MatchesPathPattern(const std::string& pattern, const std::string& text) {
  return pattern.empty() || Match(pattern.c_str(), text.c_str());
}

// What the wrapped host serves with the figures of FullAfter, FSInfoFree
// and SetDateTime in place, and OsFlushFilesData failed file by file.
class FaultHost::Figures : public Os2HostWrapper {
 public:
  Figures(Os2Host* target, FaultHost* faults)
      : Os2HostWrapper(target), faults_(faults) {}

  std::map<ULONG, uint64_t> freeBytes;
  std::string fullPattern;
  // Kept apart from `room`, because a room of 0 is a full disk and not an unlimited one.
  bool fills = false;
  uint64_t room = 0;  // bytes left on the filling disk
  bool dateTimeSet = false;
  DATETIME dateTime{};

  APIRET DosQueryFSInfo(ULONG drive, ULONG level, PVOID buffer,
                        ULONG cb) override {
    APIRET rc;
    // True means the call was answered, possibly with an error code in `rc`; otherwise `rc` is not
    // set.
    if (FixedFreeSpace(drive, level, buffer, cb, &rc)) return rc;
    return Os2HostWrapper::DosQueryFSInfo(drive, level, buffer, cb);
  }

  APIRET OsQueryPathFSInfo(PCSZ path, ULONG level, PVOID buffer,
                           ULONG cb) override {
    APIRET rc;
    char letter = path != nullptr ? path[0] : '\0';
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    // path[1] is read only after a letter was found, so null and empty paths go straight to the
    // wrapped host. "d:\\LUMENAR" gives drive 4.
    if (letter >= 'A' && letter <= 'Z' && path[1] == ':' &&
        FixedFreeSpace(ULONG(letter - 'A' + 1), level, buffer, cb, &rc)) {
      return rc;
    }
    return Os2HostWrapper::OsQueryPathFSInfo(path, level, buffer, cb);
  }

  APIRET DosGetDateTime(DATETIME* dt) override {
    if (dateTimeSet && dt != nullptr) {
      *dt = dateTime;
      return NO_ERROR;
    }
    return Os2HostWrapper::DosGetDateTime(dt);
  }

  std::FILE* OsFileOpen(const char* path, const char* mode) override {
    std::FILE* file = Os2HostWrapper::OsFileOpen(path, mode);
    // The real open comes first, so creating or truncating the file and its failures stay those of
    // the wrapped host.
    if (file == nullptr || !fills || !ModeWrites(mode) ||
        !MatchesPathPattern(fullPattern, path != nullptr ? path : "")) {
      return file;
    }
    cookie_io_functions_t io{FillingRead, FillingWrite, FillingSeek,
                             FillingClose};
    FillingStream* cookie = new FillingStream{file, &room};
    std::FILE* filling = fopencookie(cookie, mode, io);
    // Without an outer stream FillingClose never runs, so both the file and the record are
    // released here.
    if (filling == nullptr) {
      std::fclose(file);
      delete cookie;
    }
    return filling;
  }

  // For three files with a rule on the third, the first two are flushed and `failed` becomes 2.
  // Should flushing those two fail, that earlier failure is reported with its own index. Files
  // after the failing one are neither asked about nor counted.
  APIRET OsFlushFilesData(const PCSZ* paths, ULONG count,
                          ULONG* failed) override {
    for (ULONG i = 0; i < count; ++i) {
      APIRET rc;
      if (!faults_->Failed(Os2Call::OsFlushFile, paths[i], &rc)) continue;
      if (i > 0) {
        APIRET before = Os2HostWrapper::OsFlushFilesData(paths, i, failed);
        if (before != NO_ERROR) return before;
      }
      *failed = i;
      return rc;
    }
    return Os2HostWrapper::OsFlushFilesData(paths, count, failed);
  }

 private:
  // The record of FSInfoFree for `drive`, into `buffer`; false when no
  // figure is set for it.
  bool FixedFreeSpace(ULONG drive, ULONG level, PVOID buffer, ULONG cb,
                      APIRET* result) const {
    auto figure = freeBytes.find(drive);
    if (figure == freeBytes.end()) return false;
    if (level != FSIL_ALLOC) {
      *result = ERROR_INVALID_LEVEL;
    } else if (buffer == nullptr || cb < sizeof(FSALLOCATE)) {
      *result = ERROR_BUFFER_OVERFLOW;
    } else {
      FSALLOCATE record =
          DescribeFreeSpace(figure->second, figure->second * 2, 1);
      // Built aside and copied as bytes, so the caller's buffer needs no particular alignment.
      std::memcpy(buffer, &record, sizeof record);
      *result = NO_ERROR;
    }
    return true;
  }

  FaultHost* faults_;
};

// The wrapped host must be fetched before `installed_` makes this object the current one, or calls
// would be passed back to it without end. The order comes from the member declarations in the
// class. Destruction runs backwards, so the previous host is back before Figures is gone.
FaultHost::FaultHost()
    : figures_(new Figures(CurrentOs2Host(), this)), installed_(this) {}

// Defined here because Figures is a complete type only in this file, which the unique_ptr needs to
// delete it.
FaultHost::~FaultHost() = default;

void FaultHost::Fail(Os2Call call, const std::string& pattern,
                     APIRET result) {
  // Appended, so a later rule does not override an earlier one that matches the same call and
  // path.
  rules_.push_back({call, pattern, result});
}

void FaultHost::FSInfoFree(ULONG drive, uint64_t freeBytes) {
  figures_->freeBytes[drive] = freeBytes;
}

void FaultHost::FullAfter(const std::string& pattern, uint64_t bytes) {
  figures_->fullPattern = pattern;
  figures_->fills = true;
  // Open filling streams see the new room at once, since they hold its address.
  figures_->room = bytes;
}

void FaultHost::SetDateTime(const DATETIME& dt) {
  figures_->dateTime = dt;
  figures_->dateTimeSet = true;
}

int FaultHost::Calls(Os2Call call) const { return calls_[int(call)]; }

bool FaultHost::Failed(Os2Call call, const char* path, APIRET* result) {
  // Counted before the rules are searched, so failed calls are in the totals too.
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

// Every call: counted, failed when a rule says so, else served.
#define HOST_CALL(Result, Name, Params, Args, FaultPath)         \
  Result FaultHost::Name Params {                                \
    APIRET rc;                                                   \
    if (Failed(Os2Call::Name, FaultPath, &rc)) {                 \
      return FailedResult<Result>(rc);                           \
    }                                                            \
    return figures_->Name Args;                                  \
  }
#include "os/host_calls.h"
