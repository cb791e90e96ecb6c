// The applier's steps on named files, in the order TvxApplyFile (engine.h)
// takes them: shared by it and by tools that put NEW somewhere of their own.
// Paths are OS/2 or host paths, reached through the host layer (os2.h).
#ifndef MENDRO_TVX_APPLY_FILES_H_
#define MENDRO_TVX_APPLY_FILES_H_

#include "os/os2.h"
#include "tvx/apply_core.h"
#include "tvx/file_handle.h"

// A stream on path opened in mode, unbuffered: the engine reads and writes
// in large pieces of its own. Empty with errno set when it cannot be had.
TvxFile TvxOpenUnbuffered(const char* path, const char* mode);

// OLD made ready for the block loop.
struct TvxOldFile {
  TvxFile file;      // open for reading, for the bytes beyond head
  TvxOldHead head;   // OLD's first bytes, read with its checksum
  // Why a step failed, for a caller that reports it: the look-up's result,
  // or errno of the last open that failed (0: none failed).
  APIRET lookUpResult = NO_ERROR;
  int openError = 0;
};

// Look OLD up (TVX_ERR_OPEN_OLD when it is not there), checksum it against
// the patch's oldCrc in one read that also keeps its head
// (TVX_ERR_WRONG_OLD; a file that cannot be opened counts as checksum 0),
// and open it again for the loop (TVX_ERR_OPEN_OLD). TVX_OK with *old
// ready, or the first refusal.
TvxError TvxOpenOldFile(const char* oldPath, const TvxPatch& patch,
                        TvxOldFile* old);

// True when the two path texts are the same with ASCII capitals taken as
// small letters: the engine refuses them as one file (TVX_ERR_SAME_FILE).
bool TvxSamePathText(const char* a, const char* b);

// Give NEW at path the patch's times. A write time that is negative as a
// signed 32-bit count names no date the system can store; NEW then keeps
// the time of its writing. The result of the stamping is not looked at.
void TvxStampNew(const char* path, const TvxHeader& h);

#endif  // MENDRO_TVX_APPLY_FILES_H_
