// Level-1 file information: dates, size and attributes.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "os/attributes.h"
#include "os/file_times.h"
#include "os/host_path.h"
#include "os/posix_host.h"

namespace {

ULONG Saturated(long long value) {
  if (value < 0) return 0;
  if (value > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return ULONG(value);
}

// The file's creation time where the file system keeps one, else its
// last-write time.
std::time_t CreationTime(const std::string& path, const struct stat& st) {
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME) != 0) {
    return std::time_t(sx.stx_btime.tv_sec);
  }
  return st.st_mtime;
}

// The host time to set for a written date and time: unchanged (UTIME_OMIT)
// when it is zero or equals what a query reports now, so that writing back
// what was read keeps the exact host time; else the named instant.
struct timespec TimeToSet(FDATE date, FTIME time, std::time_t current) {
  struct timespec ts{};
  FDATE nowDate;
  FTIME nowTime;
  EncodeFileTime(current, &nowDate, &nowTime);
  if (IsZeroFileTime(date, time) ||
      SameFileTime(date, time, nowDate, nowTime)) {
    ts.tv_nsec = UTIME_OMIT;
  } else {
    ts.tv_sec = DecodeFileTime(date, time);
  }
  return ts;
}

}  // namespace

APIRET PosixOs2Host::DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer,
                                      ULONG cb) {
  if (level != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (buffer == nullptr || cb < sizeof(FILESTATUS3)) {
    return ERROR_BUFFER_OVERFLOW;
  }
  HostPath file;
  APIRET rc = ResolveOs2Path(path, &file);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  if (int error = StatResolved(file, &st)) {
    return ResultFromErrno(error, file.parentExists);
  }
  FILESTATUS3 info;
  std::memset(&info, 0, sizeof info);
  // The resolve's stat carries the creation time when it made the stat.
  std::time_t creation = file.statError == 0
                             ? (file.hasBirthTime ? file.birthTime : st.st_mtime)
                             : CreationTime(file.host, st);
  EncodeFileTime(creation, &info.fdateCreation, &info.ftimeCreation);
  EncodeFileTime(st.st_atime, &info.fdateLastAccess, &info.ftimeLastAccess);
  EncodeFileTime(st.st_mtime, &info.fdateLastWrite, &info.ftimeLastWrite);
  if (!S_ISDIR(st.st_mode)) {
    info.cbFile = Saturated(st.st_size);
    info.cbFileAlloc = Saturated(static_cast<long long>(st.st_blocks) * 512);
  }
  info.attrFile = ReadAttributes(file.host, st);
  std::memcpy(buffer, &info, sizeof info);
  return NO_ERROR;
}

// Writes the attributes and the last-access and last-write dates. The host
// keeps no settable creation date, so that one is not written.
APIRET PosixOs2Host::DosSetPathInfo(PCSZ path, ULONG level, PVOID buffer,
                                    ULONG cb, ULONG) {
  if (level != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (buffer == nullptr || cb < sizeof(FILESTATUS3)) {
    return ERROR_INVALID_PARAMETER;
  }
  FILESTATUS3 info;
  std::memcpy(&info, buffer, sizeof info);
  HostPath file;
  APIRET rc = ResolveOs2Path(path, &file);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  if (int error = StatResolved(file, &st)) {
    return ResultFromErrno(error, file.parentExists);
  }
  struct timespec times[2] = {
      TimeToSet(info.fdateLastAccess, info.ftimeLastAccess, st.st_atime),
      TimeToSet(info.fdateLastWrite, info.ftimeLastWrite, st.st_mtime)};
  if ((times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT) &&
      utimensat(AT_FDCWD, file.host.c_str(), times, 0) != 0) {
    return ResultFromErrno(errno, true);
  }
  if (int error = WriteAttributes(file.host, st, info.attrFile)) {
    return ResultFromErrno(error, true);
  }
  return NO_ERROR;
}
