// The engine's single state. It lives for the whole run; TVX_Apply and the
// two setters are the only code that changes it. TVX_ReadHead never uses it.
#ifndef MENDRO_TVX_ENGINE_STATE_H_
#define MENDRO_TVX_ENGINE_STATE_H_

#include <cstdint>

#include "tvx/format.h"
#include "tvx/tvx.h"

constexpr uint32_t TVX_DEFAULT_INTERVAL = 100;
constexpr size_t TVX_PASSWORD_SIZE = 128;  // 127 characters and a NUL

struct TvxEngine {
  TvxError lastError = TVX_OK;
  TvxProgressFn progress = nullptr;
  // Blocks between progress calls; the caller's 16-bit value widened with
  // its sign, used as unsigned. Never 0.
  uint32_t progressInterval = TVX_DEFAULT_INTERVAL;
  // Set by TVX_SetPassword; taken and emptied by the next apply.
  char password[TVX_PASSWORD_SIZE] = {};

  // Copies of the patch being applied.
  TvxHeader header = {};
  char oldName[256] = {};
  char newName[256] = {};
  char author[256] = {};
  char comment[TVX_MAX_COMMENT + 1] = {};

  // The decoded control stream. Present only while an apply runs its block
  // loop; it is also the busy mark that turns away a nested apply.
  unsigned char* control = nullptr;
  // Position of the next control bit, kept for the running block loop.
  uint32_t bitByte = 0;
  uint8_t bitIndex = 0;
};

// The one instance.
TvxEngine& TvxEngineState();

#endif  // MENDRO_TVX_ENGINE_STATE_H_
