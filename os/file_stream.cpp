// Placeholder until the host layer lands: host paths only.
#include <utime.h>

#include "os/os2.h"

std::FILE* OsFileOpen(const char* path, const char* mode) {
  return std::fopen(path, mode);
}

int OsUtime(const char* path, long accessTime, long modificationTime) {
  struct utimbuf t;
  t.actime = accessTime;
  t.modtime = modificationTime;
  return utime(path, &t);
}
