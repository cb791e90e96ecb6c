// A host for unit tests that fails chosen calls on chosen paths and reports
// chosen figures, passing everything else to the host it wraps. While it
// exists it is the host the Dos* calls reach:
//
//   FaultHost faults;
//   faults.Fail(Os2Call::DosCopy, "*\\LUMNJADE.DLL", ERROR_SHARING_VIOLATION);
//   faults.Fail(Os2Call::DosReplaceModule, "*\\LUMNJADE.DLL", 5);
//   faults.FSInfoFree(3, 5242881);
//
// Its knobs are named as those of the preloaded fault library
// (tests/faultlib): a fault is named after the call it acts on, and the
// figures after the library's MENDRO_FAULT_FULL/FULL_AFTER and
// MENDRO_FAULT_STATVFS_FREE.
#ifndef MENDRO_OS_FAULT_HOST_H_
#define MENDRO_OS_FAULT_HOST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/host_seam.h"

// One id per host call, named as the call: Os2Call::DosCopy fails DosCopy.
// The path a rule is matched with is the call's fault path in
// host_calls.h ("" for calls on no path, which only the empty pattern
// matches).
enum class Os2Call {
#define HOST_CALL(Result, Name, Params, Args, FaultPath) Name,
#include "os/host_calls.h"
  Count_
};

class FaultHost : public Os2Host {
 public:
  // Wraps the host installed now and installs itself; the destructor puts
  // the previous host back.
  FaultHost();
  ~FaultHost() override;
  FaultHost(const FaultHost&) = delete;
  FaultHost& operator=(const FaultHost&) = delete;

  // From now on `call` on a path matching `pattern` returns `result`
  // without reaching the host (calls whose result is not an APIRET set
  // errno to `result` instead). The pattern is an OS/2 path compared
  // without regard to case, in which '*' stands for any run of characters
  // and '?' for one; an empty pattern matches every path. The first
  // matching rule wins. OsFlushFilesData is also failed, at the first
  // file that an OsFlushFile rule fails, with the files before it flushed.
  void Fail(Os2Call call, const std::string& pattern, APIRET result);

  // Files opened through OsFileOpen for writing on a path matching `pattern`
  // run out of space: together they take `bytes` bytes, then writes fail
  // with ENOSPC (the write that crosses the limit is cut short, so the
  // first `bytes` bytes reach the files), and so do the flush and close
  // that carry them. Such streams have no file descriptor (fileno is -1).
  void FullAfter(const std::string& pattern, uint64_t bytes);

  // DosQueryFSInfo on `drive` (1 = A), and OsQueryPathFSInfo on a path of
  // that drive, succeed with a record telling exactly `freeBytes` free.
  void FSInfoFree(ULONG drive, uint64_t freeBytes);

  // DosGetDateTime gives `dt`.
  void SetDateTime(const DATETIME& dt);

  // Calls of `call` seen so far, failed or passed on; each file of an
  // OsFlushFilesData counts as an OsFlushFile of it.
  int Calls(Os2Call call) const;

#define HOST_CALL(Result, Name, Params, Args, FaultPath) \
  Result Name Params override;
#include "os/host_calls.h"

 private:
  class Figures;
  struct Rule {
    Os2Call call;
    std::string pattern;
    APIRET result;
  };

  // Counts the call; true with the result when a rule fails it.
  bool Failed(Os2Call call, const char* path, APIRET* result);

  std::vector<Rule> rules_;
  int calls_[int(Os2Call::Count_)] = {};
  // What a call that no rule fails reaches: the wrapped host, with the
  // figures set above.
  std::unique_ptr<Figures> figures_;
  ScopedOs2Host installed_;
};

// Does `text` match `pattern` ('*', '?', case ignored)?
bool MatchesPathPattern(const std::string& pattern, const std::string& text);

#endif  // MENDRO_OS_FAULT_HOST_H_
