/*
 * Checks the header codec against a hand-built 128-byte image, decoding it and then encoding the
 * result back. The image uses literal offsets instead of the layout constants, so a wrong constant
 * cannot cancel itself out.
 */
#include "tvx/format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Kept separate from the codec's own helper, so a byte-order mistake there shows. The low byte
// goes first: 0x11223344 is stored as 44 33 22 11.
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A header written byte by byte at the layout's offsets, with a distinct
// value in every field so that a field read from the wrong place shows.
TEST(TvxHeaderFormat, DecodesEveryFieldAtItsOffsetAndEncodesBack) {
  unsigned char raw[TVX_HEADER_SIZE] = {};
  // Four bytes, so the literal's terminating NUL is copied too.
  std::memcpy(raw + 0, "TVX", 4);
  std::memcpy(raw + 4, "1.50", 5);
  raw[9] = 0xA9;
  raw[10] = 7;
  Put32(raw + 11, 0x11223344);
  Put32(raw + 15, 0x55667788);
  raw[19] = 12;
  Put32(raw + 20, 0x31A0B0C0);
  // Differs from its neighbours only in the lowest byte, enough to expose swapped time fields.
  Put32(raw + 24, 0x31A0B0C1);
  Put32(raw + 28, 0x31A0B0C2);
  Put32(raw + 32, 0xDEADBEEF);
  Put32(raw + 36, 0x01020304);
  raw[40] = 13;
  raw[41] = 0x00;  // blockSize 256
  raw[42] = 0x01;
  Put32(raw + 43, 0x00ABCDEF);
  Put32(raw + 47, 0x00012345);
  Put32(raw + 51, 0x00054321);
  Put32(raw + 55, 0x00100000);
  raw[59] = 0xFF;  // commentLength 2047
  raw[60] = 0x07;
  Put32(raw + 61, 0xCAFEBABE);
  Put32(raw + 65, 0x0BADF00D);
  raw[69] = 0x5A;
  std::memcpy(raw + 70, "builder", 7);
  // The header's last byte, which decodes to builderText[57] because 127 - 70 = 57.
  raw[127] = 'Z';

  TvxHeader h;
  TvxHeaderDecode(raw, &h);
  EXPECT_EQ(0, std::memcmp(h.magic, "TVX", 4));
  EXPECT_EQ(0, std::memcmp(h.version, "1.50", 5));
  EXPECT_EQ(0xA9, h.reserved1);
  EXPECT_EQ(7, h.authorLength);
  EXPECT_EQ(0x11223344u, h.oldCrc);
  EXPECT_EQ(0x55667788u, h.reserved2);
  EXPECT_EQ(12, h.oldNameLength);
  EXPECT_EQ(0x31A0B0C0u, h.newAccessTime);
  EXPECT_EQ(0x31A0B0C1u, h.spareTime);
  EXPECT_EQ(0x31A0B0C2u, h.newWriteTime);
  EXPECT_EQ(0xDEADBEEFu, h.newCrc);
  EXPECT_EQ(0x01020304u, h.reserved3);
  EXPECT_EQ(13, h.newNameLength);
  EXPECT_EQ(256, h.blockSize);
  EXPECT_EQ(0x00ABCDEFu, h.newSize);
  EXPECT_EQ(0x00012345u, h.controlLength);
  EXPECT_EQ(0x00054321u, h.blockCount);
  EXPECT_EQ(0x00100000u, h.dataOffset);
  EXPECT_EQ(2047, h.commentLength);
  EXPECT_EQ(0xCAFEBABEu, h.passwordCrc);
  EXPECT_EQ(0x0BADF00Du, h.reserved4);
  EXPECT_EQ(0x5A, h.reserved5);
  EXPECT_EQ(0, std::memcmp(h.builderText, "builder", 7));
  EXPECT_EQ('Z', h.builderText[57]);
  // The sum is 2207, the header plus the four string lengths.
  EXPECT_EQ(uint64_t(128 + 7 + 12 + 13 + 2047), TvxControlOffset(h));

  unsigned char again[TVX_HEADER_SIZE];
  // No byte of raw is 0xEE, so a byte the encoder leaves unwritten fails the comparison below.
  std::memset(again, 0xEE, sizeof again);
  TvxHeaderEncode(h, again);
  EXPECT_EQ(0, std::memcmp(raw, again, sizeof raw));
}

}  // namespace
