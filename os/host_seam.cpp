#include "os/host_seam.h"

#include "os/posix_host.h"

namespace {
Os2Host* g_installed = nullptr;
}  // namespace

Os2Host* RealOs2Host() {
  static PosixOs2Host host;
  return &host;
}

Os2Host* CurrentOs2Host() {
  return g_installed != nullptr ? g_installed : RealOs2Host();
}

Os2Host* SetOs2Host(Os2Host* host) {
  Os2Host* before = CurrentOs2Host();
  g_installed = host;
  return before;
}

APIRET DosQueryModuleHandle(PCSZ name, HMODULE* module) {
  return CurrentOs2Host()->DosQueryModuleHandle(name, module);
}
APIRET DosLoadModule(PSZ failName, ULONG cbFailName, PCSZ name,
                     HMODULE* module) {
  return CurrentOs2Host()->DosLoadModule(failName, cbFailName, name, module);
}
APIRET DosQueryModuleName(HMODULE module, ULONG cbName, char* name) {
  return CurrentOs2Host()->DosQueryModuleName(module, cbName, name);
}
APIRET DosGetInfoBlocks(PTIB* tib, PPIB* pib) {
  return CurrentOs2Host()->DosGetInfoBlocks(tib, pib);
}
APIRET DosQueryResourceSize(HMODULE module, ULONG type, ULONG id,
                            ULONG* size) {
  return CurrentOs2Host()->DosQueryResourceSize(module, type, id, size);
}
APIRET DosGetResource(HMODULE module, ULONG type, ULONG id, PVOID* data) {
  return CurrentOs2Host()->DosGetResource(module, type, id, data);
}
APIRET DosFreeResource(PVOID data) {
  return CurrentOs2Host()->DosFreeResource(data);
}
APIRET DosError(ULONG flags) { return CurrentOs2Host()->DosError(flags); }
APIRET DosQueryFSInfo(ULONG drive, ULONG level, PVOID buffer, ULONG cb) {
  return CurrentOs2Host()->DosQueryFSInfo(drive, level, buffer, cb);
}
APIRET OsQueryPathFSInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cb) {
  return CurrentOs2Host()->OsQueryPathFSInfo(path, level, buffer, cb);
}
APIRET DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cb) {
  return CurrentOs2Host()->DosQueryPathInfo(path, level, buffer, cb);
}
APIRET DosSetPathInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cb,
                      ULONG options) {
  return CurrentOs2Host()->DosSetPathInfo(path, level, buffer, cb, options);
}
APIRET DosCopy(PCSZ source, PCSZ target, ULONG options) {
  return CurrentOs2Host()->DosCopy(source, target, options);
}
APIRET DosReplaceModule(PCSZ oldModule, PCSZ newModule, PCSZ backupModule) {
  return CurrentOs2Host()->DosReplaceModule(oldModule, newModule,
                                            backupModule);
}
APIRET DosDelete(PCSZ path) { return CurrentOs2Host()->DosDelete(path); }
APIRET DosCreateDir(PCSZ path, PVOID eaop) {
  return CurrentOs2Host()->DosCreateDir(path, eaop);
}
APIRET DosDeleteDir(PCSZ path) {
  return CurrentOs2Host()->DosDeleteDir(path);
}
APIRET DosGetDateTime(DATETIME* dt) {
  return CurrentOs2Host()->DosGetDateTime(dt);
}
std::FILE* OsFileOpen(const char* path, const char* mode) {
  return CurrentOs2Host()->OsFileOpen(path, mode);
}
int OsUtime(const char* path, long accessTime, long modificationTime) {
  return CurrentOs2Host()->OsUtime(path, accessTime, modificationTime);
}
APIRET OsFlushFile(PCSZ path) { return CurrentOs2Host()->OsFlushFile(path); }
APIRET OsFlushFilesData(const PCSZ* paths, ULONG count, ULONG* failed) {
  return CurrentOs2Host()->OsFlushFilesData(paths, count, failed);
}
APIRET OsLockDirectory(PCSZ path, ULONG* lock) {
  return CurrentOs2Host()->OsLockDirectory(path, lock);
}
APIRET OsUnlockDirectory(ULONG lock) {
  return CurrentOs2Host()->OsUnlockDirectory(lock);
}
