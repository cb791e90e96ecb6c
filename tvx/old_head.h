// OLD read once before NEW is created: the checksum of the whole file,
// and the file's first bytes, as far as a jump can reach, kept for the
// block loop so that it does not read them again.
#ifndef MENDRO_TVX_OLD_HEAD_H_
#define MENDRO_TVX_OLD_HEAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>

struct TvxOldHead {
  std::unique_ptr<unsigned char[]> bytes;  // null: nothing kept
  size_t length = 0;                       // OLD's first length bytes
};

// Return the CRC-32 of the whole file at path, or 0 when it cannot be
// opened, exactly as Crc32File would, reading it once. Its first bytes are
// kept in *head: up to the smaller of sizeHint (the size the file is
// expected to have) and TVX_OLD_HEAD_BYTES, fewer when the file ends or a
// read fails sooner. The rest of the file is read for the checksum alone.
// When the memory for the head cannot be had, nothing is kept and the
// checksum is taken as Crc32File takes it.
uint32_t TvxChecksumOld(const char* path, uint64_t sizeHint,
                        TvxOldHead* head);

#endif  // MENDRO_TVX_OLD_HEAD_H_
