// The one interface through which every OS/2 service of os2.h reaches the
// machine. The program never touches it: the
// Dos* functions forward to the installed host, which is the POSIX host
// unless a test has installed another. Tests wrap the real host to fail
// chosen calls or to report chosen figures (see os/fault_host.h).
#ifndef MENDRO_OS_HOST_SEAM_H_
#define MENDRO_OS_HOST_SEAM_H_

#include <cstdio>

#include "os/os2.h"

class Os2Host {
 public:
  virtual ~Os2Host() = default;

  virtual APIRET DosQueryModuleHandle(PCSZ name, HMODULE* module) = 0;
  virtual APIRET DosLoadModule(PSZ failName, ULONG cbFailName, PCSZ name,
                               HMODULE* module) = 0;
  virtual APIRET DosQueryModuleName(HMODULE module, ULONG cbName,
                                    char* name) = 0;
  virtual APIRET DosGetInfoBlocks(PTIB* tib, PPIB* pib) = 0;
  virtual APIRET DosQueryResourceSize(HMODULE module, ULONG type, ULONG id,
                                      ULONG* size) = 0;
  virtual APIRET DosGetResource(HMODULE module, ULONG type, ULONG id,
                                PVOID* data) = 0;
  virtual APIRET DosFreeResource(PVOID data) = 0;
  virtual APIRET DosError(ULONG flags) = 0;
  virtual APIRET DosQueryFSInfo(ULONG drive, ULONG level, PVOID buffer,
                                ULONG cb) = 0;
  virtual APIRET OsQueryPathFSInfo(PCSZ path, ULONG level, PVOID buffer,
                                   ULONG cb) = 0;
  virtual APIRET DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer,
                                  ULONG cb) = 0;
  virtual APIRET DosSetPathInfo(PCSZ path, ULONG level, PVOID buffer,
                                ULONG cb, ULONG options) = 0;
  virtual APIRET DosCopy(PCSZ source, PCSZ target, ULONG options) = 0;
  virtual APIRET DosReplaceModule(PCSZ oldModule, PCSZ newModule,
                                  PCSZ backupModule) = 0;
  virtual APIRET DosDelete(PCSZ path) = 0;
  virtual APIRET DosCreateDir(PCSZ path, PVOID eaop) = 0;
  virtual APIRET DosDeleteDir(PCSZ path) = 0;
  virtual APIRET DosGetDateTime(DATETIME* dt) = 0;
  virtual std::FILE* OsFileOpen(const char* path, const char* mode) = 0;
  virtual int OsUtime(const char* path, long accessTime,
                      long modificationTime) = 0;
  virtual APIRET OsFlushFile(PCSZ path) = 0;
  virtual APIRET OsFlushFilesData(const PCSZ* paths, ULONG count,
                                  ULONG* failed) = 0;
  virtual APIRET OsLockDirectory(PCSZ path, ULONG* lock) = 0;
  virtual APIRET OsUnlockDirectory(ULONG lock) = 0;
};

// The POSIX host. Lives for the process.
Os2Host* RealOs2Host();

// The host the Dos* calls reach now.
Os2Host* CurrentOs2Host();

// Makes `host` the one the Dos* calls reach (nullptr: the real host again)
// and returns the one installed before. For tests; not thread-safe.
Os2Host* SetOs2Host(Os2Host* host);

// Forwards every call to a target host; derive from it and override the
// calls to be changed.
class Os2HostWrapper : public Os2Host {
 public:
  explicit Os2HostWrapper(Os2Host* target) : target_(target) {}
  Os2Host* target() const { return target_; }

  APIRET DosQueryModuleHandle(PCSZ name, HMODULE* module) override {
    return target_->DosQueryModuleHandle(name, module);
  }
  APIRET DosLoadModule(PSZ failName, ULONG cbFailName, PCSZ name,
                       HMODULE* module) override {
    return target_->DosLoadModule(failName, cbFailName, name, module);
  }
  APIRET DosQueryModuleName(HMODULE module, ULONG cbName,
                            char* name) override {
    return target_->DosQueryModuleName(module, cbName, name);
  }
  APIRET DosGetInfoBlocks(PTIB* tib, PPIB* pib) override {
    return target_->DosGetInfoBlocks(tib, pib);
  }
  APIRET DosQueryResourceSize(HMODULE module, ULONG type, ULONG id,
                              ULONG* size) override {
    return target_->DosQueryResourceSize(module, type, id, size);
  }
  APIRET DosGetResource(HMODULE module, ULONG type, ULONG id,
                        PVOID* data) override {
    return target_->DosGetResource(module, type, id, data);
  }
  APIRET DosFreeResource(PVOID data) override {
    return target_->DosFreeResource(data);
  }
  APIRET DosError(ULONG flags) override { return target_->DosError(flags); }
  APIRET DosQueryFSInfo(ULONG drive, ULONG level, PVOID buffer,
                        ULONG cb) override {
    return target_->DosQueryFSInfo(drive, level, buffer, cb);
  }
  APIRET OsQueryPathFSInfo(PCSZ path, ULONG level, PVOID buffer,
                           ULONG cb) override {
    return target_->OsQueryPathFSInfo(path, level, buffer, cb);
  }
  APIRET DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer,
                          ULONG cb) override {
    return target_->DosQueryPathInfo(path, level, buffer, cb);
  }
  APIRET DosSetPathInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cb,
                        ULONG options) override {
    return target_->DosSetPathInfo(path, level, buffer, cb, options);
  }
  APIRET DosCopy(PCSZ source, PCSZ target, ULONG options) override {
    return target_->DosCopy(source, target, options);
  }
  APIRET DosReplaceModule(PCSZ oldModule, PCSZ newModule,
                          PCSZ backupModule) override {
    return target_->DosReplaceModule(oldModule, newModule, backupModule);
  }
  APIRET DosDelete(PCSZ path) override { return target_->DosDelete(path); }
  APIRET DosCreateDir(PCSZ path, PVOID eaop) override {
    return target_->DosCreateDir(path, eaop);
  }
  APIRET DosDeleteDir(PCSZ path) override {
    return target_->DosDeleteDir(path);
  }
  APIRET DosGetDateTime(DATETIME* dt) override {
    return target_->DosGetDateTime(dt);
  }
  std::FILE* OsFileOpen(const char* path, const char* mode) override {
    return target_->OsFileOpen(path, mode);
  }
  int OsUtime(const char* path, long accessTime,
              long modificationTime) override {
    return target_->OsUtime(path, accessTime, modificationTime);
  }
  APIRET OsFlushFile(PCSZ path) override { return target_->OsFlushFile(path); }
  APIRET OsFlushFilesData(const PCSZ* paths, ULONG count,
                          ULONG* failed) override {
    return target_->OsFlushFilesData(paths, count, failed);
  }
  APIRET OsLockDirectory(PCSZ path, ULONG* lock) override {
    return target_->OsLockDirectory(path, lock);
  }
  APIRET OsUnlockDirectory(ULONG lock) override {
    return target_->OsUnlockDirectory(lock);
  }

 private:
  Os2Host* target_;
};

#endif  // MENDRO_OS_HOST_SEAM_H_
