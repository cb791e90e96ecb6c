// The OS/2 services on a POSIX host. Each group of calls is defined in the
// file named after it: modules.cpp, resources.cpp, hard_errors.cpp,
// fs_info.cpp, path_info.cpp, file_ops.cpp, date_time.cpp, file_stream.cpp,
// file_flush.cpp, directory_lock.cpp, interrupts.cpp.
#ifndef MENDRO_OS_POSIX_HOST_H_
#define MENDRO_OS_POSIX_HOST_H_

#include "os/host_seam.h"

class PosixOs2Host final : public Os2Host {
 public:
#define HOST_CALL(Result, Name, Params, Args, FaultPath) \
  Result Name Params override;
#include "os/host_calls.h"
};

#endif  // MENDRO_OS_POSIX_HOST_H_
