// Writing files and directories through to the disk.
#ifndef MENDRO_OS_FILE_FLUSH_H_
#define MENDRO_OS_FILE_FLUSH_H_

#include <string>

// fsync of the file or directory at host path `path`, opened without
// blocking (a FIFO under the name cannot hold the caller). 0 or the errno
// value of the step that failed.
int FlushHostPath(const std::string& path);

// Sets the unwritten content of the open file `fd` on its way to the disk
// without waiting for it, so that an fsync made later finds it written and
// the writes of a group overlap. Only a start: nothing may rely on it, and
// a system that cannot start the writing early loses nothing but time.
void StartWriteback(int fd);

#endif  // MENDRO_OS_FILE_FLUSH_H_
