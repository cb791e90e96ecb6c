// Attribute clearing and the existence test, both through the level-1 file
// information of the system.
#include "phases/file_status.h"

#include <cerrno>
#include <cstdio>

#include "os/os2.h"

bool PathExists(const std::string& path) {
  FILESTATUS3 status{};
  return DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status,
                          sizeof status) == NO_ERROR;
}

unsigned ClearFileAttributes(const char* path) {
  // The query's result is not examined: for a missing file the write-back
  // below fails in its turn and nothing changes.
  FILESTATUS3 status{};
  DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status);
  // Read-only, hidden and system go; the archive bit and the dates just read
  // are written back unchanged, so the time stamps stay.
  status.attrFile &= ~(FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM);
  return DosSetPathInfo(path, FIL_STANDARD, &status, sizeof status, 0);
}

int FileReadError(const std::string& path) {
  errno = 0;
  std::FILE* file = OsFileOpen(path.c_str(), "rb");
  if (!file) return errno != 0 ? errno : EIO;
  char buffer[65536];
  errno = 0;
  while (std::fread(buffer, 1, sizeof buffer, file) == sizeof buffer) {
  }
  const int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  return error;
}
