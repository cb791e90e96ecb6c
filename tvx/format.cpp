/*
 * Converts the patch header between its 128 file bytes and the host struct, one field at a time.
 * Going through byte offsets and byte-wise integer helpers keeps the host's byte order, alignment
 * and struct padding out of the file format. Decoder and encoder mirror each other, so a layout
 * change must be made in both. Neither one judges the values: a wrong magic or an oversized length
 * passes through unchanged.
 */
#include "tvx/format.h"

#include <cstring>

namespace {

uint16_t Get16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit. Bytes 44 33 22 11 give 0x11223344.
uint32_t Get32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
         uint32_t(p[3]) << 24;
}

void Put16(unsigned char* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void Put32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

// Assigns every field of h, so the caller need not initialize it.
void TvxHeaderDecode(const unsigned char raw[TVX_HEADER_SIZE], TvxHeader* h) {
  // Copies exactly the field's bytes; a terminating NUL is there only if the file has one.
  std::memcpy(h->magic, raw + TVX_OFS_MAGIC, sizeof h->magic);
  std::memcpy(h->version, raw + TVX_OFS_VERSION, sizeof h->version);
  h->reserved1 = raw[TVX_OFS_RESERVED1];
  h->authorLength = raw[TVX_OFS_AUTHOR_LENGTH];
  h->oldCrc = Get32(raw + TVX_OFS_OLD_CRC);
  h->reserved2 = Get32(raw + TVX_OFS_RESERVED2);
  h->oldNameLength = raw[TVX_OFS_OLD_NAME_LENGTH];
  h->newAccessTime = Get32(raw + TVX_OFS_NEW_ACCESS_TIME);
  h->spareTime = Get32(raw + TVX_OFS_SPARE_TIME);
  h->newWriteTime = Get32(raw + TVX_OFS_NEW_WRITE_TIME);
  h->newCrc = Get32(raw + TVX_OFS_NEW_CRC);
  h->reserved3 = Get32(raw + TVX_OFS_RESERVED3);
  h->newNameLength = raw[TVX_OFS_NEW_NAME_LENGTH];
  // Two bytes, since the largest block size, 256, does not fit in one: 00 01 reads as 256.
  h->blockSize = Get16(raw + TVX_OFS_BLOCK_SIZE);
  h->newSize = Get32(raw + TVX_OFS_NEW_SIZE);
  h->controlLength = Get32(raw + TVX_OFS_CONTROL_LENGTH);
  h->blockCount = Get32(raw + TVX_OFS_BLOCK_COUNT);
  h->dataOffset = Get32(raw + TVX_OFS_DATA_OFFSET);
  h->commentLength = Get16(raw + TVX_OFS_COMMENT_LENGTH);
  h->passwordCrc = Get32(raw + TVX_OFS_PASSWORD_CRC);
  h->reserved4 = Get32(raw + TVX_OFS_RESERVED4);
  h->reserved5 = raw[TVX_OFS_RESERVED5];
  // Fills bytes 70 to 127; text using all 58 bytes has no terminator.
  std::memcpy(h->builderText, raw + TVX_OFS_BUILDER_TEXT,
              sizeof h->builderText);
}

// The fields adjoin without gaps from byte 0 to 127, so all of raw is overwritten and needs no
// clearing first.
void TvxHeaderEncode(const TvxHeader& h, unsigned char raw[TVX_HEADER_SIZE]) {
  std::memcpy(raw + TVX_OFS_MAGIC, h.magic, sizeof h.magic);
  std::memcpy(raw + TVX_OFS_VERSION, h.version, sizeof h.version);
  raw[TVX_OFS_RESERVED1] = h.reserved1;
  raw[TVX_OFS_AUTHOR_LENGTH] = h.authorLength;
  Put32(raw + TVX_OFS_OLD_CRC, h.oldCrc);
  Put32(raw + TVX_OFS_RESERVED2, h.reserved2);
  raw[TVX_OFS_OLD_NAME_LENGTH] = h.oldNameLength;
  Put32(raw + TVX_OFS_NEW_ACCESS_TIME, h.newAccessTime);
  Put32(raw + TVX_OFS_SPARE_TIME, h.spareTime);
  Put32(raw + TVX_OFS_NEW_WRITE_TIME, h.newWriteTime);
  Put32(raw + TVX_OFS_NEW_CRC, h.newCrc);
  Put32(raw + TVX_OFS_RESERVED3, h.reserved3);
  raw[TVX_OFS_NEW_NAME_LENGTH] = h.newNameLength;
  Put16(raw + TVX_OFS_BLOCK_SIZE, h.blockSize);
  Put32(raw + TVX_OFS_NEW_SIZE, h.newSize);
  Put32(raw + TVX_OFS_CONTROL_LENGTH, h.controlLength);
  Put32(raw + TVX_OFS_BLOCK_COUNT, h.blockCount);
  Put32(raw + TVX_OFS_DATA_OFFSET, h.dataOffset);
  Put16(raw + TVX_OFS_COMMENT_LENGTH, h.commentLength);
  Put32(raw + TVX_OFS_PASSWORD_CRC, h.passwordCrc);
  Put32(raw + TVX_OFS_RESERVED4, h.reserved4);
  raw[TVX_OFS_RESERVED5] = h.reserved5;
  std::memcpy(raw + TVX_OFS_BUILDER_TEXT, h.builderText,
              sizeof h.builderText);
}
