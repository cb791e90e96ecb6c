// Reads the control stream bit by bit: bytes in order, within a byte from
// bit 0 upwards. Never reads outside the buffer it is given; the caller
// asks Has() before taking bits.
#ifndef MENDRO_TVX_BIT_READER_H_
#define MENDRO_TVX_BIT_READER_H_

#include <cstdint>
#include <cstring>

class TvxBitReader {
 public:
  // Bits that one Peek() delivers at least (when the stream holds them).
  static constexpr unsigned kPeekBits = 57;

  TvxBitReader(const unsigned char* bytes, uint64_t length)
      : bytes_(bytes), length_(length), totalBits_(length * 8) {}

  // True when at least n more bits remain.
  bool Has(uint64_t n) const { return totalBits_ - pos_ >= n; }
  // Number of bits that remain.
  uint64_t Remaining() const { return totalBits_ - pos_; }

  // The next bits without taking them: bit 0 of the result is the next bit
  // taken. At least kPeekBits are valid where the stream has them; bits
  // past the end of the stream read as 0.
  uint64_t Peek() const {
    uint64_t byte = pos_ >> 3;
    unsigned shift = unsigned(pos_ & 7);
    uint64_t word = 0;
    if (length_ - byte >= 8) {
      unsigned char b[8];
      std::memcpy(b, bytes_ + byte, 8);
      word = Load64(b);
    } else {
      for (uint64_t i = 0; byte + i < length_; ++i)
        word |= uint64_t(bytes_[byte + i]) << (8 * i);
    }
    return word >> shift;
  }

  void Skip(uint64_t n) { pos_ += n; }

  // Number of bits taken so far.
  uint64_t Position() const { return pos_; }

 private:
  static uint64_t Load64(const unsigned char* b) {
    return uint64_t(b[0]) | uint64_t(b[1]) << 8 | uint64_t(b[2]) << 16 |
           uint64_t(b[3]) << 24 | uint64_t(b[4]) << 32 | uint64_t(b[5]) << 40 |
           uint64_t(b[6]) << 48 | uint64_t(b[7]) << 56;
  }

  const unsigned char* bytes_;
  uint64_t length_;
  uint64_t totalBits_;
  uint64_t pos_ = 0;
};

#endif  // MENDRO_TVX_BIT_READER_H_
