// The host that tvx runs the engine on. It passes every call to the host
// beneath it, except that:
//  - it keeps the system's reason of each failed open or look-up, so that a
//    message can give it next to the engine's text;
//  - the engine's NEW file is staged: the engine is given a NEW path, but
//    what it creates there goes to a stage (a temporary file beside NEW, or
//    memory), which it also reads back and stamps. Until the engine creates
//    NEW, reading NEW gives the file at the NEW path, or, when there is none,
//    a file that is not the patch's NEW (one byte whose checksum is not
//    newCrc): a missing NEW is built, never taken for "already patched"
//    because nothing has checksum 0 like an empty file.
#ifndef MENDRO_TOOLS_ENGINE_HOST_H_
#define MENDRO_TOOLS_ENGINE_HOST_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "os/host_seam.h"

// A file in memory (memfd) with a real file descriptor, opened as streams
// one at a time.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes = "");
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // A stream on the file from its start: "rb" reads it, "wb" empties it
  // first. nullptr with errno set when the file could not be made.
  std::FILE* Open(const char* mode);
  // Its size in bytes, or -1.
  long long Size() const;

 private:
  int fd_ = -1;
};

// Where the engine's NEW goes.
class NewFileStage {
 public:
  virtual ~NewFileStage() = default;
  // The engine creates NEW ("wb"). nullptr with errno set on failure.
  virtual std::FILE* Create() = 0;
  // The engine reads NEW back once created.
  virtual std::FILE* OpenCreated() = 0;
  // The engine stamps NEW; result as utime's.
  virtual int Stamp(long accessTime, long modificationTime) = 0;
};

class EngineHost : public Os2HostWrapper {
 public:
  // Installs itself over the current host for its lifetime. newPath: the
  // NEW path the engine will be given; newExists: whether a file is there;
  // newCrc: the patch's NEW checksum.
  EngineHost(const char* newPath, bool newExists, uint32_t newCrc,
             NewFileStage* stage);
  ~EngineHost() override;

  // The system's reason for the last failed open or look-up of path, or "".
  std::string Reason(const char* path) const;

  std::FILE* OsFileOpen(const char* path, const char* mode) override;
  int OsUtime(const char* path, long accessTime,
              long modificationTime) override;
  APIRET DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer,
                          ULONG cb) override;

 private:
  std::string newPath_;
  bool newExists_;
  NewFileStage* stage_;
  bool created_ = false;
  MemoryFile notNew_;  // NEW before creation, when there is no file
  std::map<std::string, std::string> reasons_;
  Os2Host* previous_;
};

#endif  // MENDRO_TOOLS_ENGINE_HOST_H_
