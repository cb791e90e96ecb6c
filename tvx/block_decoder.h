// The block loop proper: decodes a patch's blocks from its control stream,
// its literal data and OLD into NEW.
#ifndef MENDRO_TVX_BLOCK_DECODER_H_
#define MENDRO_TVX_BLOCK_DECODER_H_

#include <cstdint>

#include "tvx/format.h"
#include "tvx/streams.h"
#include "tvx/tvx.h"

struct TvxDecodeJob {
  const TvxHeader* header;      // blockSize 1 to 256, newSize, blockCount
  const unsigned char* control; // control stream with the key removed
  uint64_t controlBytes;        // bytes at control
  TvxInput* patch;              // literal data from header->dataOffset on
  TvxInput* old;                // read only for bytes beyond oldHead
  TvxOutput* out;               // NEW, appended to
  unsigned char* windows;       // TVX_WINDOWS_BYTES of scratch
  unsigned char* oldHead;       // OLD's first oldHeadBytes, already read, or null
  size_t oldHeadBytes;
  uint32_t interval;            // blocks between progress calls, not 0
  // Where the progress callback is kept, read anew at every report so that
  // a callback may replace itself; null, or pointing at null, for none.
  const TvxProgressFn* progress;
};

struct TvxDecoded {
  uint64_t bits;       // control bits taken
  uint32_t newCrc;     // CRC-32 of the bytes handed to NEW's output
  bool newAllTaken;    // whether the output took every one of them
  uint64_t newBytes;   // how many bytes were handed to NEW's output
  uint64_t blocks;     // how many blocks were decoded whole
  uint64_t literalEnd; // patch offset just past the last literal byte taken
};

// Decode the blocks in order and write them to NEW; NEW's bytes are handed
// to the output before the return. Before every block whose index is a
// multiple of the interval the progress callback, looked up at that
// moment, is called when one is set.
//
// A block is written only when it could be decoded whole. The loop ends
// early, without a sign, at the first block that needs control bits beyond
// the stream, literal bytes beyond the patch's end or OLD bytes beyond
// OLD's end; the caller's final checksum of NEW reports such a patch.
// When the output took every byte, newCrc is the checksum of what NEW
// received from this call, which is the whole of NEW when it started
// empty.
TvxDecoded TvxDecodeBlocks(const TvxDecodeJob& job);

#endif  // MENDRO_TVX_BLOCK_DECODER_H_
