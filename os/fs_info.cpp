#include "os/fs_info.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/host_path.h"
#include "os/posix_host.h"

namespace {

ULONG SaturatedCount(uint64_t value) {
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : ULONG(value);
}

}  // namespace

FSALLOCATE DescribeFreeSpace(uint64_t freeBytes, uint64_t totalBytes,
                             ULONG sectorsPerUnit) {
  FSALLOCATE record;
  std::memset(&record, 0, sizeof record);
  record.cbSector = freeBytes % 512 == 0 ? 512 : 1;
  uint64_t freeSectors = freeBytes / record.cbSector;
  uint64_t unit = sectorsPerUnit == 0 ? 1 : sectorsPerUnit;
  if (freeSectors % unit != 0) unit = 1;
  while (freeSectors / unit > 0xFFFFFFFFull && unit < 0x80000000ull) {
    unit *= 2;
  }
  record.cSectorUnit = ULONG(unit);
  record.cUnitAvail = SaturatedCount(freeSectors / unit);
  record.cUnit = SaturatedCount(totalBytes / record.cbSector / unit);
  return record;
}

namespace {

// Fills `buffer` (FSALLOCATE, `cb` bytes) with the free space of the file
// system that holds the host path `directory`. The free bytes are those an
// unprivileged user may fill (f_bavail).
APIRET DescribeHostFileSystem(const std::string& directory, PVOID buffer,
                              ULONG cb) {
  if (buffer == nullptr || cb < sizeof(FSALLOCATE)) {
    return ERROR_BUFFER_OVERFLOW;
  }
  struct statvfs vfs;
  if (statvfs(directory.c_str(), &vfs) != 0) return ERROR_NOT_READY;
  uint64_t unitBytes = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  FSALLOCATE record = DescribeFreeSpace(
      uint64_t(vfs.f_bavail) * unitBytes, uint64_t(vfs.f_blocks) * unitBytes,
      ULONG(unitBytes % 512 == 0 ? unitBytes / 512 : 1));
  std::memcpy(buffer, &record, sizeof record);
  return NO_ERROR;
}

}  // namespace

// drive: 1 = A ... 26 = Z; the file system of the drive's root.
APIRET PosixOs2Host::DosQueryFSInfo(ULONG drive, ULONG level, PVOID buffer,
                                    ULONG cb) {
  if (drive == 0 || drive > 26) return ERROR_INVALID_DRIVE;
  if (level != FSIL_ALLOC) return ERROR_INVALID_LEVEL;
  std::string dir;
  APIRET rc = DriveDirectory(char('A' + drive - 1), &dir);
  if (rc != NO_ERROR) return rc;
  return DescribeHostFileSystem(dir, buffer, cb);
}

// A directory inside a drive can be a mount of its own: the file system
// asked about is the one that holds `path` itself.
APIRET PosixOs2Host::OsQueryPathFSInfo(PCSZ path, ULONG level, PVOID buffer,
                                       ULONG cb) {
  if (level != FSIL_ALLOC) return ERROR_INVALID_LEVEL;
  HostPath place;
  APIRET rc = ResolveOs2Path(path, &place);
  if (rc != NO_ERROR) return rc;
  if (place.drive == 0) return ERROR_INVALID_DRIVE;
  if (!place.exists) {
    return place.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  }
  return DescribeHostFileSystem(place.host, buffer, cb);
}
