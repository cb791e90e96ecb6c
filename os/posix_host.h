// The OS/2 services on a POSIX host. Each group of calls is defined in the
// file named after it: modules.cpp, fs_info.cpp, path_info.cpp,
// file_ops.cpp, date_time.cpp, file_stream.cpp, resources.cpp,
// file_flush.cpp, directory_lock.cpp.
#ifndef MENDRO_OS_POSIX_HOST_H_
#define MENDRO_OS_POSIX_HOST_H_

#include "os/host_seam.h"

class PosixOs2Host final : public Os2Host {
 public:
  APIRET DosQueryModuleHandle(PCSZ name, HMODULE* module) override;
  APIRET DosLoadModule(PSZ failName, ULONG cbFailName, PCSZ name,
                       HMODULE* module) override;
  APIRET DosQueryModuleName(HMODULE module, ULONG cbName,
                            char* name) override;
  APIRET DosGetInfoBlocks(PTIB* tib, PPIB* pib) override;
  APIRET DosQueryResourceSize(HMODULE module, ULONG type, ULONG id,
                              ULONG* size) override;
  APIRET DosGetResource(HMODULE module, ULONG type, ULONG id,
                        PVOID* data) override;
  APIRET DosFreeResource(PVOID data) override;
  APIRET DosError(ULONG flags) override;
  APIRET DosQueryFSInfo(ULONG drive, ULONG level, PVOID buffer,
                        ULONG cb) override;
  APIRET OsQueryPathFSInfo(PCSZ path, ULONG level, PVOID buffer,
                           ULONG cb) override;
  APIRET DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer,
                          ULONG cb) override;
  APIRET DosSetPathInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cb,
                        ULONG options) override;
  APIRET DosCopy(PCSZ source, PCSZ target, ULONG options) override;
  APIRET DosReplaceModule(PCSZ oldModule, PCSZ newModule,
                          PCSZ backupModule) override;
  APIRET DosDelete(PCSZ path) override;
  APIRET DosCreateDir(PCSZ path, PVOID eaop) override;
  APIRET DosDeleteDir(PCSZ path) override;
  APIRET DosGetDateTime(DATETIME* dt) override;
  std::FILE* OsFileOpen(const char* path, const char* mode) override;
  int OsUtime(const char* path, long accessTime,
              long modificationTime) override;
  APIRET OsFlushFile(PCSZ path) override;
  APIRET OsFlushFilesData(const PCSZ* paths, ULONG count,
                          ULONG* failed) override;
  APIRET OsLockDirectory(PCSZ path, ULONG* lock) override;
  APIRET OsUnlockDirectory(ULONG lock) override;
};

#endif  // MENDRO_OS_POSIX_HOST_H_
