// The tests' own reader of a patch's control stream, written from the file
// format and independent of the engine's reader: bytes in order, within a
// byte from bit 0 upwards, each byte first unkeyed with the password's key
// (0 without a password). Reading past the end gives 0 bits and marks the
// reader overrun, so callers check overrun() after the bits they took.
#ifndef MENDRO_TVX_TESTING_PATCH_BITS_H_
#define MENDRO_TVX_TESTING_PATCH_BITS_H_

#include <cstddef>
#include <cstdint>

class PatchBits {
 public:
  // Reads the `length` bytes at `control`.
  PatchBits(const unsigned char* control, size_t length, unsigned char key = 0)
      : control_(control), bits_(length * 8), key_(key) {}

  // The next bit.
  unsigned Take() {
    if (at_ >= bits_) {
      overrun_ = true;
      return 0;
    }
    unsigned byte = static_cast<unsigned char>(control_[at_ / 8] ^ key_);
    unsigned bit = byte >> (at_ % 8) & 1;
    ++at_;
    return bit;
  }

  // The next `count` bits (at most 32) as a number, first bit lowest.
  uint32_t TakeNumber(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= uint32_t(Take()) << i;
    return value;
  }

  // The two bits of a block's kind, first bit highest: 0 copy, 1 merge,
  // 2 seek-copy, 3 literal.
  unsigned TakeKind() {
    unsigned high = Take();
    return high << 1 | Take();
  }

  bool overrun() const { return overrun_; }
  // Bits taken so far, past the end not counted.
  size_t used() const { return at_; }

 private:
  const unsigned char* control_;
  size_t bits_;
  unsigned char key_;
  size_t at_ = 0;
  bool overrun_ = false;
};

#endif  // MENDRO_TVX_TESTING_PATCH_BITS_H_
