// Free space of a drive as the OS/2 allocation record tells it.
#ifndef MENDRO_OS_FS_INFO_H_
#define MENDRO_OS_FS_INFO_H_

#include <cstdint>

#include "os/os2.h"

// Describes `freeBytes` and `totalBytes` so that
// cSectorUnit * cUnitAvail * cbSector is `freeBytes` exactly whenever the
// 32-bit fields allow it: 512-byte sectors when the free bytes are a whole
// number of them (else 1-byte ones), `sectorsPerUnit` sectors to a unit
// (doubled as far as needed to keep the unit counts within 32 bits, which
// may round the figure down), and counts that still do not fit saturate.
FSALLOCATE DescribeFreeSpace(uint64_t freeBytes, uint64_t totalBytes,
                             ULONG sectorsPerUnit);

#endif  // MENDRO_OS_FS_INFO_H_
