#include "tvx/engine_state.h"

#include <cstring>

#include "tvx/tvx.h"

TvxEngine& TvxEngineState() {
  static TvxEngine engine;
  return engine;
}

void TVX_SetPassword(const char* text) {
  char* password = TvxEngineState().password;
  std::memset(password, 0, TVX_PASSWORD_SIZE);
  if (text == nullptr) return;
  // Copy at most 127 characters; the last byte stays the terminator.
  for (size_t i = 0; i + 1 < TVX_PASSWORD_SIZE && text[i] != '\0'; ++i)
    password[i] = text[i];
}

void TVX_SetProgress(TvxProgressFn callback, int16_t interval) {
  TvxEngine& engine = TvxEngineState();
  engine.progress = callback;
  // Widen with the sign: -1 becomes 0xFFFFFFFF. The loop divides by the
  // interval, so 0 is served as 1.
  uint32_t widened = uint32_t(int32_t(interval));
  engine.progressInterval = widened == 0 ? 1 : widened;
}
