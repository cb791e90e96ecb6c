// The header reader on a stream: TVX_ReadHead (tvx.h) opens the file and
// hands it here; callers with their own input call it directly.
#ifndef MENDRO_TVX_HEAD_READER_H_
#define MENDRO_TVX_HEAD_READER_H_

#include <cstdint>

#include "tvx/streams.h"
#include "tvx/tvx.h"

// TVX_ReadHead's results and record, for the patch in patch (never
// TVX_HEAD_NO_FILE: the input is there). Reads only, from offset 0.
int16_t TvxReadHeadFrom(TvxInput& patch, TvxHeadInfo* info);

#endif  // MENDRO_TVX_HEAD_READER_H_
