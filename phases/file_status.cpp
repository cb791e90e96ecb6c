// Attribute clearing and the existence test, both through the level-1 file
// information of the system.
#include "phases/file_status.h"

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
