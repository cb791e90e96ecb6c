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
  std::FILE* oldFile;           // read only for bytes beyond oldHead
  std::FILE* newFile;           // written from its current position
  unsigned char* windows;       // TVX_WINDOWS_BYTES of scratch
  unsigned char* oldHead;       // OLD's first oldHeadBytes, already read, or null
  size_t oldHeadBytes;
  uint32_t interval;            // blocks between progress calls, not 0
};

struct TvxDecoded {
  uint64_t bits;       // control bits taken
  uint32_t newCrc;     // CRC-32 of the bytes handed to NEW's stream
  bool newAllTaken;    // whether the stream took every one of them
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
// When the stream took every byte, newCrc is the checksum of what NEW
// received from this call, which is the whole file when it was created
// empty for it.
TvxDecoded TvxDecodeBlocks(const TvxDecodeJob& job);

#endif  // MENDRO_TVX_BLOCK_DECODER_H_
