// TVX_ReadHeadBuffer: the header reader for a patch held in memory (a
// resource of the program), with the results of TVX_ReadHead. It is the
// stream reader over the bytes, so the two can never answer apart.
#include "tvx/head_reader.h"
#include "tvx/streams.h"
#include "tvx/tvx.h"

int16_t TVX_ReadHeadBuffer(const void* data, size_t size, TvxHeadInfo* info) {
  if (data == nullptr) return TVX_HEAD_BAD_MAGIC;
  TvxMemoryInput patch(data, size);
  return TvxReadHeadFrom(patch, info);
}
