// The header reader on arbitrary inputs: no crash, no overrun, a result
// from its set, and a record left as it was for every result but 1 and -2.
// The input is handed to the reader as it is, in memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tvx/head_reader.h"
#include "tvx/streams.h"
#include "tvx/tvx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TvxMemoryInput patch(data, size);
  TvxHeadInfo info, before;
  std::memset(&info, 0xA5, sizeof info);
  std::memcpy(&before, &info, sizeof info);
  int16_t result = TvxReadHeadFrom(patch, &info);
  switch (result) {
    case TVX_HEAD_OK:
      // Every text is terminated inside its field.
      if (!std::memchr(info.author, 0, sizeof info.author) ||
          !std::memchr(info.oldName, 0, sizeof info.oldName) ||
          !std::memchr(info.newName, 0, sizeof info.newName) ||
          !std::memchr(info.comment, 0, sizeof info.comment) ||
          std::strcmp(info.version, "1.50") != 0 || size < 128)
        std::abort();
      break;
    case TVX_HEAD_BAD_VERSION:
      if (!std::memchr(info.version, 0, sizeof info.version) || size < 128 ||
          std::memcmp(info.author, before.author, sizeof info.author) != 0)
        std::abort();
      break;
    case TVX_HEAD_BAD_MAGIC:
      if (std::memcmp(&info, &before, sizeof info) != 0) std::abort();
      break;
    default:
      std::abort();  // the input is there: 0 is not a possible answer
  }
  return 0;
}
