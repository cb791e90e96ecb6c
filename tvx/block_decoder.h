// The block loop proper: decodes a patch's blocks from its control stream,
// its literal data and OLD into NEW.
#ifndef MENDRO_TVX_BLOCK_DECODER_H_
#define MENDRO_TVX_BLOCK_DECODER_H_

#include <cstdint>
#include <cstdio>

#include "tvx/format.h"

struct TvxDecodeJob {
  const TvxHeader* header;      // blockSize 1 to 256, newSize, blockCount
  const unsigned char* control; // control stream with the key removed
  uint64_t controlBytes;        // bytes at control
  std::FILE* patch;             // literal data from header->dataOffset on
  std::FILE* oldFile;
  std::FILE* newFile;           // written from its current position
  unsigned char* windows;       // TVX_WINDOWS_BYTES of scratch
  unsigned char* oldHead;       // room for OLD's first oldHeadBytes, or null
  size_t oldHeadBytes;          // at most TVX_OLD_HEAD_BYTES
  uint32_t interval;            // blocks between progress calls, not 0
};

// Decode the blocks in order and write them to NEW; NEW's bytes are handed
// to the stream before the return. Before every block whose index is a
// multiple of the interval the engine's progress callback, looked up at
// that moment, is called when one is set.
//
// A block is written only when it could be decoded whole. The loop ends
// early, without a sign, at the first block that needs control bits beyond
// the stream, literal bytes beyond the patch's end or OLD bytes beyond
// OLD's end; the caller's final checksum of NEW reports such a patch.
// Returns the number of control bits taken.
uint64_t TvxDecodeBlocks(const TvxDecodeJob& job);

#endif  // MENDRO_TVX_BLOCK_DECODER_H_
