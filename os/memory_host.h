// A host that keeps files in memory, for programs that must not touch the
// disk, such as fuzz targets that run an engine many thousand times a
// second. While it exists it is the host the Dos* calls reach:
//
//   MemoryHost files;
//   files.Set("P.PAT", patchBytes);
//   TVX_Apply("P.PAT", "OLD", "NEW");   // reads and writes only memory
//
// Served from memory, with the path text as the file's name (compared
// exactly): file streams (OsFileOpen, every mode), OsUtime,
// DosQueryPathInfo and DosDelete. Any other call is a mistake of the
// program under test, never sent to the disk: it names itself on stderr
// ("MemoryHost does not serve DosCopy") and aborts the process.
#ifndef MENDRO_OS_MEMORY_HOST_H_
#define MENDRO_OS_MEMORY_HOST_H_

#include <map>
#include <memory>
#include <string>

#include "os/host_seam.h"

// A host that serves no call: each one reports itself as not served and
// aborts. Hosts for programs that must not reach the disk serve the calls
// they hold on top of it.
class UnservedOs2Host : public Os2Host {
 public:
  // `name` names the host in the report.
  explicit UnservedOs2Host(const char* name) : name_(name) {}

#define HOST_CALL(Result, Name, Params, Args, FaultPath) \
  Result Name Params override {                           \
    Unused Args;                                          \
    Refuse(#Name);                                        \
  }
#include "os/host_calls.h"

 private:
  template <typename... Arguments>
  static void Unused(const Arguments&...) {}

  // Writes "<name> does not serve <call>" to stderr and aborts.
  [[noreturn]] void Refuse(const char* call) const;

  const char* name_;
};

class MemoryHost : public UnservedOs2Host {
 public:
  // Installs itself; the destructor puts the previous host back.
  MemoryHost();
  ~MemoryHost() override;
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // Make the file at path hold bytes (created when absent).
  void Set(const std::string& path, const std::string& bytes);
  // Whether a file exists at path, and its bytes ("" when absent).
  bool Exists(const std::string& path) const;
  std::string Get(const std::string& path) const;
  // Remove the file at path; a stream still open on it keeps its bytes.
  void Remove(const std::string& path);
  // The modification time last given to OsUtime for path, or -1.
  long WriteTime(const std::string& path) const;

  std::FILE* OsFileOpen(const char* path, const char* mode) override;
  int OsUtime(const char* path, long accessTime,
              long modificationTime) override;
  APIRET DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer,
                          ULONG cb) override;
  APIRET DosDelete(PCSZ path) override;

 private:
  struct File {
    std::shared_ptr<std::string> bytes;
    long writeTime = -1;
  };
  std::map<std::string, File> files_;
  ScopedOs2Host installed_{this};
};

#endif  // MENDRO_OS_MEMORY_HOST_H_
