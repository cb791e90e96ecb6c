// The TVX 1.50 patch file layout. A patch is: a 128-byte header; the
// author, oldName, newName and comment strings (no terminators); the
// control stream (controlLength bytes, each XORed with the control key);
// the literal data from dataOffset to the end of the file. All integers are
// little-endian and unaligned.
#ifndef MENDRO_TVX_FORMAT_H_
#define MENDRO_TVX_FORMAT_H_

#include <cstddef>
#include <cstdint>

constexpr size_t TVX_HEADER_SIZE = 128;
constexpr unsigned TVX_MAX_BLOCK_SIZE = 256;
constexpr unsigned TVX_MAX_COMMENT = 2047;
// A jump (BLOCK_SEEK_COPY) carries a 24-bit OLD offset.
constexpr uint32_t TVX_MAX_SEEK_OFFSET = (1u << 24) - 1;
// Bytes at the start of OLD that jumps reach (16 MiB).
constexpr uint64_t TVX_JUMP_REACH = uint64_t(TVX_MAX_SEEK_OFFSET) + 1;

// Byte offsets of the header fields.
enum TvxHeaderOffset : size_t {
  TVX_OFS_MAGIC = 0,            // "TVX\0"
  TVX_OFS_VERSION = 4,          // "1.50\0"
  TVX_OFS_RESERVED1 = 9,
  TVX_OFS_AUTHOR_LENGTH = 10,
  TVX_OFS_OLD_CRC = 11,
  TVX_OFS_RESERVED2 = 15,
  TVX_OFS_OLD_NAME_LENGTH = 19,
  TVX_OFS_NEW_ACCESS_TIME = 20,
  TVX_OFS_SPARE_TIME = 24,
  TVX_OFS_NEW_WRITE_TIME = 28,
  TVX_OFS_NEW_CRC = 32,
  TVX_OFS_RESERVED3 = 36,
  TVX_OFS_NEW_NAME_LENGTH = 40,
  TVX_OFS_BLOCK_SIZE = 41,
  TVX_OFS_NEW_SIZE = 43,
  TVX_OFS_CONTROL_LENGTH = 47,
  TVX_OFS_BLOCK_COUNT = 51,
  TVX_OFS_DATA_OFFSET = 55,
  TVX_OFS_COMMENT_LENGTH = 59,
  TVX_OFS_PASSWORD_CRC = 61,
  TVX_OFS_RESERVED4 = 65,
  TVX_OFS_RESERVED5 = 69,
  TVX_OFS_BUILDER_TEXT = 70,    // 58 bytes, NUL padded
};

// Block kinds: the 2-bit opcode at the start of every block, high bit
// taken first.
enum TvxBlockKind : unsigned {
  BLOCK_COPY = 0,       // next L bytes of OLD at the current position
  BLOCK_MERGE = 1,      // as COPY, then L keep(1)/replace(0) bits
  BLOCK_SEEK_COPY = 2,  // 24-bit absolute OLD offset, then as COPY
  BLOCK_LITERAL = 3,    // next L literal bytes
};

// The header decoded into host integers.
struct TvxHeader {
  char magic[4];
  char version[5];
  uint8_t reserved1;
  uint8_t authorLength;
  uint32_t oldCrc;
  uint32_t reserved2;
  uint8_t oldNameLength;
  uint32_t newAccessTime;
  uint32_t spareTime;
  uint32_t newWriteTime;
  uint32_t newCrc;
  uint32_t reserved3;
  uint8_t newNameLength;
  uint16_t blockSize;
  uint32_t newSize;
  uint32_t controlLength;
  uint32_t blockCount;
  uint32_t dataOffset;
  uint16_t commentLength;
  uint32_t passwordCrc;
  uint32_t reserved4;
  uint8_t reserved5;
  char builderText[58];
};

// Decode the 128 header bytes at raw.
void TvxHeaderDecode(const unsigned char raw[TVX_HEADER_SIZE], TvxHeader* h);
// Encode h into 128 bytes at raw.
void TvxHeaderEncode(const TvxHeader& h, unsigned char raw[TVX_HEADER_SIZE]);

// Offset at which the control stream starts (right after the strings).
inline uint64_t TvxControlOffset(const TvxHeader& h) {
  return uint64_t(TVX_HEADER_SIZE) + h.authorLength + h.oldNameLength +
         h.newNameLength + h.commentLength;
}

// The most NEW bytes the control stream of h can describe: every block
// takes at least its two opcode bits, so the stream holds at most four
// blocks a byte, and no block is longer than blockSize.
inline uint64_t TvxMostNewBytesOfControl(const TvxHeader& h) {
  return uint64_t(h.controlLength) * 4 * h.blockSize;
}

// The most NEW bytes the blocks of h can make: no more than its control
// stream describes, nor than blockCount blocks hold.
inline uint64_t TvxMostNewBytes(const TvxHeader& h) {
  uint64_t ofBlocks = uint64_t(h.blockCount) * h.blockSize;
  uint64_t ofControl = TvxMostNewBytesOfControl(h);
  return ofBlocks < ofControl ? ofBlocks : ofControl;
}

#endif  // MENDRO_TVX_FORMAT_H_
