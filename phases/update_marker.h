// The marker of an update begun and not finished. It is written, and
// flushed to disk, before the first installed file is replaced, and removed
// only when a run has finished the update. While it is there, a run accepts
// installed files that are already at the new revision and keeps the backup
// copies made before, so running the update again finishes it.
#ifndef MENDRO_PHASES_UPDATE_MARKER_H_
#define MENDRO_PHASES_UPDATE_MARKER_H_

#include <string>

#include "os/os2.h"

// Where the marker of an update into this backup directory lies.
std::string UpdateMarkerPath(const char* backupDir);

// Is an update into this backup directory unfinished?
bool IsUpdateUnfinished(const char* backupDir);

// Marks the update unfinished and flushes the marker to disk. A marker
// already there stays as it is. False when the marker cannot be made sure
// of, with the system's reason in *reason (when given); the update must
// then not begin replacing files.
bool MarkUpdateUnfinished(const char* backupDir, std::string* reason = nullptr);

// The update is finished: the marker goes, after the clean-up before it
// is on disk, and its removal is flushed. NO_ERROR, or the result of the
// step that failed with the path it failed on in *failed (may be null);
// the update is then not finished, and the marker may stay.
APIRET ClearUnfinishedUpdate(const char* backupDir, std::string* failed = nullptr);

// ClearUnfinishedUpdate for a run that has done the update's work: false
// after naming what could not be made sure of, with the system's reason
// on standard error.
bool FinishUnfinishedUpdate(const char* backupDir);

// The marker of an undo begun and not finished, beside the update's and
// never taken for it. It is written, flushed, before the undo puts the
// first backup copy back, and removed last, when the undo has cleared
// away everything else. While it is there, running the undo again
// finishes it, and the update refuses to start.
std::string UndoMarkerPath(const char* backupDir);
bool IsUndoUnfinished(const char* backupDir);
// As MarkUpdateUnfinished: false when the marker cannot be made sure of.
bool MarkUndoUnfinished(const char* backupDir, std::string* reason = nullptr);

#endif  // MENDRO_PHASES_UPDATE_MARKER_H_
