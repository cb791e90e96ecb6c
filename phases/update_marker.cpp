#include "phases/update_marker.h"

#include <cstdio>
#include <string>

#include "os/os2.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
#include "product/levels.h"

namespace {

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

std::string UpdateMarkerPath(const char* backupDir) {
  return JoinPath(backupDir, "UPDATING.RUN");
}

bool IsUpdateUnfinished(const char* backupDir) {
  return PathExists(UpdateMarkerPath(backupDir));
}

bool MarkUpdateUnfinished(const char* backupDir) {
  const std::string path = UpdateMarkerPath(backupDir);
  // A marker found here stands for files that may be replaced already: it
  // is never rewritten, so no failure here can take it away.
  if (!PathExists(path) && !WriteMarker(path)) return false;
  return OsFlushFile(path.c_str()) == NO_ERROR;
}

void ClearUnfinishedUpdate(const char* backupDir) {
  // The clean-up reaches the disk before the marker's removal does: the
  // work directory's removal (or, when it stays, the deletions in it) is
  // flushed with the folder that names it. A power cut after this leaves
  // the finished update, or its marker and a run that finishes it; a clean-up
  // that cannot be flushed keeps the marker for the next run.
  const std::string workDir = JoinPath(backupDir, "PATCHED");
  if (OsFlushFile(PathExists(workDir) ? workDir.c_str() : backupDir) != NO_ERROR) return;
  DosDelete(UpdateMarkerPath(backupDir).c_str());
  OsFlushFile(backupDir);
}
