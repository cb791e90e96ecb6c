// A small hand encoder of patches for tests: the test names every block's
// kind and bits itself; nothing here compares files.
#ifndef MENDRO_TVX_TESTING_PATCH_ENCODER_H_
#define MENDRO_TVX_TESTING_PATCH_ENCODER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tvx/format.h"

// Control bits packed into bytes from bit 0 upwards.
class TestBitWriter {
 public:
  void Bit(bool bit);
  // The low n bits of value, bit 0 first.
  void Bits(uint32_t value, unsigned n);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint64_t count() const { return count_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t count_ = 0;
};

class TestPatch {
 public:
  explicit TestPatch(uint16_t blockSize = 4);

  // Blocks, appended in order.
  void Copy();
  // keep: one character per byte of the block, '1' keeps, '0' replaces.
  // replacement: the literal bytes the 0s take.
  void Merge(const std::string& keep, const std::string& replacement);
  void Seek(uint32_t offset);
  void Literal(const std::string& bytes);
  // Raw control bits or literal bytes, for malformed patches.
  TestBitWriter& control() { return control_; }
  std::string& literal() { return literal_; }

  // Fill the fields that follow from the content: string lengths,
  // controlLength, dataOffset, blockCount, newSize and newCrc of newFile,
  // oldCrc of oldFile, passwordCrc of password (which also keys the
  // control stream). Fields may be changed afterwards.
  void Seal(const std::string& newFile, const std::string& oldFile,
            const std::string& password = "");
  // The patch file's bytes, the header as it stands.
  std::string Encode() const;

  TvxHeader header = {};
  std::string author, oldName, newName, comment;

 private:
  void Opcode(unsigned op);

  TestBitWriter control_;
  std::string literal_;
  uint32_t blocks_ = 0;
  uint8_t key_ = 0;
};

#endif  // MENDRO_TVX_TESTING_PATCH_ENCODER_H_
