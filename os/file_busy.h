// Whether a file is in use the way OS/2 keeps a loaded module in use.
#ifndef MENDRO_OS_FILE_BUSY_H_
#define MENDRO_OS_FILE_BUSY_H_

#include <string>

// True when another open file description holds a flock on the regular file
// at host path `path` (a process that has the module loaded; this process's
// own DosLoadModule counts too), or when it is a running executable.
bool FileInUse(const std::string& path);

#endif  // MENDRO_OS_FILE_BUSY_H_
