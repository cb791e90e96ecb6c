// Writing files and directories through to the disk.
#ifndef MENDRO_OS_FILE_FLUSH_H_
#define MENDRO_OS_FILE_FLUSH_H_

#include <string>

// fsync of the file or directory at host path `path`, opened without
// blocking (a FIFO under the name cannot hold the caller). 0 or the errno
// value of the step that failed.
int FlushHostPath(const std::string& path);

#endif  // MENDRO_OS_FILE_FLUSH_H_
