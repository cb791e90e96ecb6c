// An engine held by its caller: the state that the TVX_ functions of tvx.h
// keep for the process (the last apply's result, the password, the
// progress callback and interval, and the rebuilds' windows and busy
// mark), and the same applier working on it. The TVX_ functions are these
// on the process's one engine, and each of these does for its engine what
// its TVX_ namesake documents. An engine serves one patch at a time, on
// one thread; engines share nothing, so an apply on one may run from the
// progress callback of an apply on another.
#ifndef MENDRO_TVX_ENGINE_H_
#define MENDRO_TVX_ENGINE_H_

#include <cstdint>

#include "tvx/rebuild_context.h"
#include "tvx/tvx.h"

// The file of an apply whose read or write the system refused.
enum class TvxFileRole { kNone, kPatch, kOld, kNew };

// Changed through the functions below, which keep its rules.
struct TvxEngine {
  TvxError lastError = TVX_OK;            // of the last apply
  // Behind the last apply's result, when the system refused one of its
  // reads or writes: the C library's errno of the first such call (ENOSPC
  // for a full disk, EIO for a read error) and the file it was on; 0 and
  // kNone when none was refused. The result's code and text stay the
  // engine's; this is the reason its caller gives beside them.
  int systemError = 0;
  TvxFileRole systemErrorFile = TvxFileRole::kNone;
  TvxProgressFn progress = nullptr;       // called from the block loop
  uint32_t interval = 100;                // blocks between calls; never 0
  char password[TVX_PASSWORD_SIZE] = {};  // NUL-terminated
  TvxRebuildContext rebuild;              // busy while an apply rebuilds
};

// TVX_SetPassword on engine.
void TvxSetPassword(TvxEngine& engine, const char* text);

// TVX_SetProgress on engine.
void TvxSetProgress(TvxEngine& engine, TvxProgressFn callback,
                    int16_t interval);

// TVX_GetErrorText on engine: the text of its last apply's result, "OK!"
// before any. Static text.
const char* TvxLastErrorText(const TvxEngine& engine);

// TVX_Apply on engine: every refusal in its order, NEW stamped and proven,
// the result left in engine.lastError.
TvxError TvxApplyFile(TvxEngine& engine, const char* patchPath,
                      const char* oldPath, const char* newPath);

#endif  // MENDRO_TVX_ENGINE_H_
