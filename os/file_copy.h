// Putting a copy of a file in place without ever leaving a torn target.
#ifndef MENDRO_OS_FILE_COPY_H_
#define MENDRO_OS_FILE_COPY_H_

#include <string>

#include "os/os2.h"

// Copies the regular file at host path `source` (content, permission bits,
// user.DOSATTRIB, access and modification times) into a temporary file in
// the directory of `target`, flushes it to disk (with `flush`; else only
// starts writing it there) and renames it over `target`. A crash leaves the old target or the new one;
// holders of the old target keep reading the old file. The temporary file
// has the one name of temp_file.h, so a crash leaves at most that one
// leftover, which the next copy to `target` replaces. On failure the
// temporary file is removed and the result is the failing step's code
// (ERROR_DISK_FULL when the disk fills).
// The directory is not flushed: the new name is sure to survive a power
// loss only once the caller has flushed the directory (OsFlushFile), which
// it does once for a group of copies, before it relies on them. Without
// `flush` the same holds for the content (OsFlushFilesData): a power loss
// before then can leave `target` cut.
APIRET CopyIntoPlace(const std::string& source, const std::string& target,
                     bool flush = true);

#endif  // MENDRO_OS_FILE_COPY_H_
