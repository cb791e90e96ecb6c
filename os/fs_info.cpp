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

// drive: 1 = A ... 26 = Z. The free bytes are those an unprivileged user
// may fill (f_bavail).
APIRET PosixOs2Host::DosQueryFSInfo(ULONG drive, ULONG level, PVOID buffer,
                                    ULONG cb) {
  if (drive == 0 || drive > 26) return ERROR_INVALID_DRIVE;
  if (level != FSIL_ALLOC) return ERROR_INVALID_LEVEL;
  if (buffer == nullptr || cb < sizeof(FSALLOCATE)) {
    return ERROR_BUFFER_OVERFLOW;
  }
  std::string dir;
  APIRET rc = DriveDirectory(char('A' + drive - 1), &dir);
  if (rc != NO_ERROR) return rc;
  struct statvfs vfs;
  if (statvfs(dir.c_str(), &vfs) != 0) return ERROR_NOT_READY;
  uint64_t unitBytes = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  FSALLOCATE record = DescribeFreeSpace(
      uint64_t(vfs.f_bavail) * unitBytes, uint64_t(vfs.f_blocks) * unitBytes,
      ULONG(unitBytes % 512 == 0 ? unitBytes / 512 : 1));
  std::memcpy(buffer, &record, sizeof record);
  return NO_ERROR;
}
