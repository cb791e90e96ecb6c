#include "phases/update_marker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/log.h"
#include "console/messages.h"
#include "console/reason.h"
#include "os/host_reason.h"
#include "os/os2.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
#include "product/levels.h"

namespace {

// The errno of a stream call that has just failed; EIO when it left none.
int StreamError() { return errno != 0 ? errno : EIO; }

// Writes `text`, what a user who finds the marker reads in it. 0, or the
// C library's errno of the first call that failed.
int WriteMarker(const std::string& path, const std::string& text) {
  errno = 0;
  std::FILE* file = OsFileOpen(path.c_str(), "w");
  if (!file) return StreamError();
  int error = std::fputs(text.c_str(), file) >= 0 ? 0 : StreamError();
  // Closing puts the file in place whole, or not at all.
  if (std::fclose(file) != 0 && error == 0) error = StreamError();
  return error;
}

// A marker found at path stands for files that may be replaced already:
// it is never rewritten, so no failure here can take it away. On failure
// the system's reason goes to *reason.
bool PlaceMarker(const std::string& path, const std::string& text, std::string* reason) {
  if (!PathExists(path)) {
    if (const int error = WriteMarker(path, text)) {
      if (reason) *reason = std::strerror(error);
      return false;
    }
  }
  const APIRET rc = OsFlushFile(path.c_str());
  if (rc != NO_ERROR && reason) *reason = OsFailureText(rc);
  return rc == NO_ERROR;
}

}  // namespace

std::string UpdateMarkerPath(const char* backupDir) {
  return JoinPath(backupDir, "UPDATING.RUN");
}

bool IsUpdateUnfinished(const char* backupDir) {
  return PathExists(UpdateMarkerPath(backupDir));
}

bool MarkUpdateUnfinished(const char* backupDir, std::string* reason) {
  return PlaceMarker(UpdateMarkerPath(backupDir),
                     std::string("The update of Lumenar to ") + LEVEL_NAME +
                         " was begun and has not finished.\n"
                         "Run this mendro again to finish it.\n",
                     reason);
}

APIRET ClearUnfinishedUpdate(const char* backupDir, std::string* failed) {
  // The clean-up reaches the disk before the marker's removal does: the
  // work directory's removal (or, when it stays, the deletions in it) is
  // flushed with the folder that names it. A power cut after this leaves
  // the finished update, or its marker and a run that finishes it; a clean-up
  // that cannot be flushed keeps the marker for the next run.
  const std::string workDir = WorkDirPath(backupDir);
  std::string path = PathExists(workDir) ? workDir : std::string(backupDir);
  APIRET rc = OsFlushFile(path.c_str());
  if (rc == NO_ERROR) {
    path = UpdateMarkerPath(backupDir);
    rc = DosDelete(path.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) rc = NO_ERROR;  // gone already
  }
  if (rc == NO_ERROR) {
    path = backupDir;
    rc = OsFlushFile(backupDir);
  }
  if (rc != NO_ERROR && failed) *failed = path;
  return rc;
}

bool FinishUnfinishedUpdate(const char* backupDir) {
  std::string failed;
  const APIRET rc = ClearUnfinishedUpdate(backupDir, &failed);
  if (rc == NO_ERROR) return true;
  if (failed == UpdateMarkerPath(backupDir))
    LogPrintf(MSG_CANNOT_DELETE, failed.c_str());
  else
    LogPrintf(MSG_NOT_ON_DISK, failed.c_str());
  ReportFailure(failed.c_str(), rc);
  return false;
}

std::string UndoMarkerPath(const char* backupDir) {
  return JoinPath(backupDir, "UNDOING.RUN");
}

bool IsUndoUnfinished(const char* backupDir) {
  return PathExists(UndoMarkerPath(backupDir));
}

bool MarkUndoUnfinished(const char* backupDir, std::string* reason) {
  return PlaceMarker(UndoMarkerPath(backupDir),
                     std::string("The undo of the update of Lumenar to ") + LEVEL_NAME +
                         " was begun and has not finished.\n"
                         "Run this mendro with /R again to finish it.\n",
                     reason);
}
