/*
 * Turns an engine result code into a fixed English message, as a pure lookup that reads no engine
 * state.
 */
#include "tvx/tvx.h"

// Each result is a string literal, so the pointer is never null, stays valid for the whole run and
// must not be freed.
const char* TVX_ErrorText(TvxError code) {
  switch (code) {
    case TVX_ERR_BUSY: return "Can't run more than one patch in the same time!";
    case TVX_OK: return "OK!";
    case TVX_ERR_MEMORY: return "Out of memory!";
    case TVX_ERR_OPEN_PATCH: return "Can't open TVX file!";
    case TVX_ERR_BAD_PATCH: return "Invalid TVX file!";
    case TVX_ERR_VERSION: return "TVX file version mismatch!";
    case TVX_ERR_WRONG_OLD: return "Incorrect OLD file!";
    case TVX_ERR_OPEN_OLD: return "Can't open OLD file!";
    case TVX_ERR_CREATE_NEW: return "Can't create NEW file!";
    case TVX_ERR_NEW_CORRUPT: return "General failure: NEW file corrupted!";
    case TVX_ERR_SAME_FILE: return "OLD and NEW can't be the same file!";
    case TVX_ERR_ALREADY_PATCHED: return "NEW file was already patched!";
    case TVX_ERR_PASSWORD: return "Wrong password!";
    // Unlisted values such as 5, 13 or -100 end here.
    default: return "Internal error!";
  }
}
