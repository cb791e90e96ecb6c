// The control stream as the builder writes it.
#ifndef MENDRO_TVX_CONTROL_WRITER_H_
#define MENDRO_TVX_CONTROL_WRITER_H_

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tvx/format.h"

namespace tvx_builder {

// The control stream: bits packed from bit 0 of each byte upwards, bytes in
// order; unused high bits of the last byte stay 0.

class ControlWriter {
 public:
  // Append the count (at most 32) low bits of value, bit 0 first.
  void Put(uint32_t value, unsigned count) {
    acc_ |= uint64_t(value & (count == 32 ? ~0u : (1u << count) - 1)) << fill_;
    fill_ += count;
    while (fill_ >= 8) {
      bytes_.push_back(static_cast<unsigned char>(acc_));
      acc_ >>= 8;
      fill_ -= 8;
    }
  }
  // Append count zero bits: count BLOCK_COPY opcodes when even.
  void PutZeros(uint64_t count) {
    while (count > 0 && fill_ != 0) {
      unsigned k = unsigned(std::min<uint64_t>(count, 8 - fill_));
      Put(0, k);
      count -= k;
    }
    if (count == 0) return;
    // On a byte boundary now: whole zero bytes, then the rest, with acc_ 0.
    bytes_.insert(bytes_.end(), size_t(count / 8), 0);
    fill_ = unsigned(count % 8);
  }
  // The opcode's high bit is taken first.
  void PutOpcode(TvxBlockKind kind) { Put((kind >> 1) | (kind & 1) << 1, 2); }

  // The bytes written, the last one completed with zero bits.
  std::vector<unsigned char> Finish() {
    if (fill_ > 0) bytes_.push_back(static_cast<unsigned char>(acc_));
    acc_ = 0;
    fill_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<unsigned char> bytes_;
  uint64_t acc_ = 0;
  unsigned fill_ = 0;
};

}  // namespace tvx_builder

#endif  // MENDRO_TVX_CONTROL_WRITER_H_
