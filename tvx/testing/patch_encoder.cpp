/*
 * Builds a patch by hand for tests. Each block call appends its kind and operands to the control
 * bits and any payload to a separate literal string. Seal then derives the header from both
 * buffers and the strings, and Encode joins header, strings, keyed control bytes and literals.
 * Seal belongs after the last block, because blocks added later are missing from the counts and
 * offsets it stored.
 */
#include "tvx/testing/patch_encoder.h"

#include <cstring>

#include "tvx/crc32.h"

void TestBitWriter::Bit(bool bit) {
  // A new zero byte opens whenever count_ is a multiple of 8: the ninth bit (count_ 8) lands in
  // bit 0 of a second byte.
  if (count_ % 8 == 0) bytes_.push_back(0);
  if (bit) bytes_.back() |= uint8_t(1u << (count_ % 8));
  ++count_;
}

void TestBitWriter::Bits(uint32_t value, unsigned n) {
  for (unsigned i = 0; i < n; ++i) Bit((value >> i) & 1);
}

TestPatch::TestPatch(uint16_t blockSize) {
  std::memcpy(header.magic, "TVX", 4);
  std::memcpy(header.version, "1.50", 5);
  header.blockSize = blockSize;
  header.newAccessTime = 820454400;  // 1996-01-01
  header.newWriteTime = 831168000;   // 1996-05-04
  header.spareTime = 820454400;
  std::strncpy(header.builderText, "hand encoder", sizeof header.builderText);
}

void TestPatch::Opcode(unsigned op) {
  control_.Bit((op >> 1) & 1);  // high bit first
  control_.Bit(op & 1);
  ++blocks_;
}

void TestPatch::Copy() { Opcode(BLOCK_COPY); }

void TestPatch::Merge(const std::string& keep,
                      const std::string& replacement) {
  Opcode(BLOCK_MERGE);
  for (char c : keep) control_.Bit(c == '1');
  literal_ += replacement;
}

void TestPatch::Seek(uint32_t offset) {
  Opcode(BLOCK_SEEK_COPY);
  control_.Bits(offset, 24);
}

void TestPatch::Literal(const std::string& bytes) {
  Opcode(BLOCK_LITERAL);
  literal_ += bytes;
}

void TestPatch::Seal(const std::string& newFile, const std::string& oldFile,
                     const std::string& password) {
  // The cast keeps the low 8 bits, so names must stay within 255 bytes to match what Encode writes
  // in full.
  header.authorLength = uint8_t(author.size());
  header.oldNameLength = uint8_t(oldName.size());
  header.newNameLength = uint8_t(newName.size());
  header.commentLength = uint16_t(comment.size());
  header.controlLength = uint32_t(control_.bytes().size());
  header.dataOffset = uint32_t(TvxControlOffset(header) + header.controlLength);
  header.blockCount = blocks_;
  header.newSize = uint32_t(newFile.size());
  header.newCrc = Crc32Buffer(0, newFile.data(), newFile.size());
  header.oldCrc = Crc32Buffer(0, oldFile.data(), oldFile.size());
  header.passwordCrc = Crc32String(password.c_str());
  key_ = uint8_t(NameHash(password.c_str()) & 0xFF);
}

std::string TestPatch::Encode() const {
  unsigned char raw[TVX_HEADER_SIZE];
  TvxHeaderEncode(header, raw);
  std::string out(reinterpret_cast<const char*>(raw), sizeof raw);
  out += author + oldName + newName + comment;
  // The key is applied only to the output, so control_ stays plain and Encode can run again after
  // a header change.
  for (uint8_t b : control_.bytes()) out += char(b ^ key_);
  out += literal_;
  return out;
}
