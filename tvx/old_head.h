// OLD read once before NEW is made: the checksum of the whole input, and
// its first bytes, as far as a jump can reach, kept for the block loop so
// that it does not read them again.
#ifndef MENDRO_TVX_OLD_HEAD_H_
#define MENDRO_TVX_OLD_HEAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tvx/streams.h"

struct TvxOldHead {
  std::unique_ptr<unsigned char[]> bytes;  // null: nothing kept
  size_t length = 0;                       // OLD's first length bytes
};

// Return the CRC-32 of the whole of old, read once from its start; a read
// that fails ends the checksum there, as the end of the input would. Its
// first bytes are kept in *head: up to the smaller of sizeHint (the size
// old is expected to have) and TVX_OLD_HEAD_BYTES, fewer when old ends or
// a read fails sooner. When the memory for the head cannot be had, nothing
// is kept and the checksum is taken all the same.
uint32_t TvxChecksumOld(TvxInput& old, uint64_t sizeHint, TvxOldHead* head);

#endif  // MENDRO_TVX_OLD_HEAD_H_
