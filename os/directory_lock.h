// Taking the directory lock of os2.h without waiting for it.
#ifndef MENDRO_OS_DIRECTORY_LOCK_H_
#define MENDRO_OS_DIRECTORY_LOCK_H_

#include "os/os2.h"

// OsLockDirectory that does not wait: ERROR_SHARING_VIOLATION (nothing
// held) when another process holds the lock on the directory `path` now.
// A lock taken here is given back with OsUnlockDirectory.
APIRET OsTryLockDirectory(PCSZ path, ULONG* lock);

#endif  // MENDRO_OS_DIRECTORY_LOCK_H_
