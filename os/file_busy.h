// Whether a file is in use the way OS/2 keeps a loaded module in use.
#ifndef MENDRO_OS_FILE_BUSY_H_
#define MENDRO_OS_FILE_BUSY_H_

#include <sys/stat.h>

#include <string>

// True when another open file description holds a flock on the regular file
// at host path `path` (a process that has the module loaded; this process's
// own DosLoadModule counts too), or when it is a running executable. `st`
// is the caller's stat of the path, taken within the same operation; a
// path that is not a regular file is not in use.
bool FileInUse(const std::string& path, const struct stat& st);

#endif  // MENDRO_OS_FILE_BUSY_H_
