// The TVX_ functions of tvx.h: the engine of engine.h, one for the whole
// process.
#include "tvx/engine.h"
#include "tvx/tvx.h"

namespace {

// The process's engine, made at its first use and kept to the end.
TvxEngine& ProcessEngine() {
  static TvxEngine engine;
  return engine;
}

}  // namespace

void TVX_SetPassword(const char* text) {
  TvxSetPassword(ProcessEngine(), text);
}

void TVX_SetProgress(TvxProgressFn callback, int16_t interval) {
  TvxSetProgress(ProcessEngine(), callback, interval);
}

const char* TVX_GetErrorText() { return TvxLastErrorText(ProcessEngine()); }

TvxError TVX_Apply(const char* patchPath, const char* oldPath,
                   const char* newPath) {
  return TvxApplyFile(ProcessEngine(), patchPath, oldPath, newPath);
}
