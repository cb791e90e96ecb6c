// A host for unit tests that fails chosen calls on chosen paths and reports
// chosen figures, passing everything else to the host it wraps. While it
// exists it is the host the Dos* calls reach:
//
//   FaultHost faults;
//   faults.Fail(Os2Call::Copy, "*\\LUMNJADE.DLL", ERROR_SHARING_VIOLATION);
//   faults.Fail(Os2Call::ReplaceModule, "*\\LUMNJADE.DLL", 5);
//   faults.SetFreeBytes(3, 5242881);
#ifndef MENDRO_OS_FAULT_HOST_H_
#define MENDRO_OS_FAULT_HOST_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/host_seam.h"

enum class Os2Call {
  QueryModuleHandle,  // path: the module name
  LoadModule,         // path: the module name
  QueryModuleName,    // path: "" (matches only the empty pattern)
  GetInfoBlocks,      // path: ""
  Error,              // path: ""
  QueryFSInfo,        // path: the drive, "C:"; OsQueryPathFSInfo: the path
  QueryPathInfo,
  SetPathInfo,
  Copy,               // path: the target
  ReplaceModule,      // path: the old module
  Delete,
  CreateDir,
  DeleteDir,
  GetDateTime,        // path: ""
  FileOpen,           // result: the errno value; NULL is returned
  Utime,              // result: the errno value; -1 is returned
  FlushFile,
  LockDirectory,
  Count_
};

class FaultHost : public Os2HostWrapper {
 public:
  // Wraps the host installed now and installs itself; the destructor puts
  // the previous host back.
  FaultHost();
  ~FaultHost() override;
  FaultHost(const FaultHost&) = delete;
  FaultHost& operator=(const FaultHost&) = delete;

  // From now on `call` on a path matching `pattern` returns `result`
  // without reaching the host. The pattern is an OS/2 path compared without
  // regard to case, in which '*' stands for any run of characters and '?'
  // for one; an empty pattern matches every path. The first matching rule
  // wins.
  void Fail(Os2Call call, const std::string& pattern, APIRET result);

  // Files opened through OsFileOpen for writing on a path matching `pattern`
  // run out of space: together they take `bytes` bytes, then writes fail
  // with ENOSPC (the write that crosses the limit is cut short, so the
  // first `bytes` bytes reach the files), and so do the flush and close
  // that carry them. Such streams have no file descriptor (fileno is -1).
  void FillUpAfter(const std::string& pattern, uint64_t bytes);

  // DosQueryFSInfo on `drive` (1 = A), and OsQueryPathFSInfo on a path of
  // that drive, succeed with a record telling exactly `freeBytes` free.
  void SetFreeBytes(ULONG drive, uint64_t freeBytes);

  // DosGetDateTime gives `dt`.
  void SetDateTime(const DATETIME& dt);

  // Calls of `call` seen so far, failed or passed on.
  int Calls(Os2Call call) const;

  APIRET DosQueryModuleHandle(PCSZ name, HMODULE* module) override;
  APIRET DosLoadModule(PSZ failName, ULONG cbFailName, PCSZ name,
                       HMODULE* module) override;
  APIRET DosQueryModuleName(HMODULE module, ULONG cbName,
                            char* name) override;
  APIRET DosGetInfoBlocks(PTIB* tib, PPIB* pib) override;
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
  // Faults: as FlushFile, for each path; the files before the first that
  // fails are flushed.
  APIRET OsFlushFilesData(const PCSZ* paths, ULONG count,
                          ULONG* failed) override;
  APIRET OsLockDirectory(PCSZ path, ULONG* lock) override;

 private:
  struct Rule {
    Os2Call call;
    std::string pattern;
    APIRET result;
  };

  // The record of SetFreeBytes for `drive`, into `buffer`; false when no
  // figure is set for it.
  bool FixedFreeSpace(ULONG drive, ULONG level, PVOID buffer, ULONG cb,
                      APIRET* result) const;

  // Counts the call; true with the result when a rule fails it.
  bool Failed(Os2Call call, const char* path, APIRET* result);

  Os2Host* previous_;
  std::vector<Rule> rules_;
  std::map<ULONG, uint64_t> freeBytes_;
  std::string fullPattern_;
  bool fills_ = false;
  uint64_t room_ = 0;  // bytes left on the filling disk
  bool dateTimeSet_ = false;
  DATETIME dateTime_{};
  int calls_[int(Os2Call::Count_)] = {};
};

// Does `text` match `pattern` ('*', '?', case ignored)?
bool MatchesPathPattern(const std::string& pattern, const std::string& text);

#endif  // MENDRO_OS_FAULT_HOST_H_
