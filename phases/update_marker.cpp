#include "phases/update_marker.h"

#include <cstdio>
#include <string>

#include "os/os2.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
#include "product/levels.h"

namespace {

std::string MarkerPath(const char* backupDir) {
  return JoinPath(backupDir, "UPDATING.RUN");
}

// What a user who finds the marker reads in it.
bool WriteMarker(const std::string& path) {
  std::FILE* file = OsFileOpen(path.c_str(), "w");
  if (!file) return false;
  const int written = std::fprintf(
      file,
      "The update of Lumenar to %s was begun and has not finished.\n"
      "Run this mendro again to finish it.\n",
      LEVEL_NAME);
  // Closing puts the file in place whole, or not at all.
  return (std::fclose(file) == 0) && written > 0;
}

}  // namespace

bool IsUpdateUnfinished(const char* backupDir) {
  return PathExists(MarkerPath(backupDir));
}

bool MarkUpdateUnfinished(const char* backupDir) {
  const std::string path = MarkerPath(backupDir);
  // A marker found here stands for files that may be replaced already: it
  // is never rewritten, so no failure here can take it away.
  if (!PathExists(path) && !WriteMarker(path)) return false;
  return OsFlushFile(path.c_str()) == NO_ERROR;
}

void ClearUnfinishedUpdate(const char* backupDir) {
  DosDelete(MarkerPath(backupDir).c_str());
}
