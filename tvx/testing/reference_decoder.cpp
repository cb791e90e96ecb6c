/*
 * Cuts the control stream out of the patch, then lets each block take its kind from the bits and
 * its bytes from OLD or the literal area. The bit, literal and OLD cursors live in one Source and
 * carry over between blocks. A block is gathered in its own string and appended only when whole.
 */
#include "tvx/testing/reference_decoder.h"

#include <algorithm>
#include <cstdint>

#include "tvx/crc32.h"
#include "tvx/format.h"
#include "tvx/testing/patch_bits.h"

namespace {

struct Source {
  const std::string& patch;
  const std::string& old;
  PatchBits bits;
  uint64_t literal = 0;   // next literal byte (file offset)
  uint64_t oldPos = 0;

  bool TakeLiteral(char* out) {
    if (literal >= patch.size()) return false;
    *out = patch[literal++];
    return true;
  }
  bool TakeOld(uint32_t length, std::string* out) {
    // The first test keeps the subtraction from wrapping: after a seek to 500 in an OLD of 100
    // bytes, 100 - 500 would be a huge unsigned number.
    if (oldPos > old.size() || old.size() - oldPos < length) return false;
    *out = old.substr(oldPos, length);
    oldPos += length;
    return true;
  }
};

}  // namespace

std::string ReferenceDecode(const std::string& patch, const std::string& old,
                            const std::string& password) {
  std::string raw = patch.substr(0, TVX_HEADER_SIZE);
  raw.resize(TVX_HEADER_SIZE, '\0');
  TvxHeader h;
  TvxHeaderDecode(reinterpret_cast<const unsigned char*>(raw.data()), &h);

  // Clamped because substr throws when its start lies past the end.
  uint64_t start = std::min<uint64_t>(TvxControlOffset(h), patch.size());
  const std::string control = patch.substr(start, h.controlLength);
  const unsigned char key = NameHash(password.c_str()) & 0xFF;
  Source s{patch, old,
           PatchBits(reinterpret_cast<const unsigned char*>(control.data()),
                     control.size(), key),
           h.dataOffset, 0};

  std::string out;
  for (uint32_t b = 0; b < h.blockCount; ++b) {
    // Never wraps, as out cannot outgrow newSize; once newSize is reached, further blocks have
    // length 0.
    uint32_t length = std::min<uint32_t>(h.blockSize, h.newSize - out.size());
    const unsigned op = s.bits.TakeKind();
    if (s.bits.overrun()) break;
    std::string block;
    if (op == BLOCK_COPY) {
      if (!s.TakeOld(length, &block)) break;
    } else if (op == BLOCK_MERGE) {
      if (!s.TakeOld(length, &block)) break;
      bool whole = true;
      for (uint32_t j = 0; j < length && whole; ++j) {
        const unsigned keep = s.bits.Take();
        // Overrun is tested first, since a missing bit reads as 0 and would otherwise consume a
        // literal byte.
        whole = !s.bits.overrun() && (keep || s.TakeLiteral(&block[j]));
      }
      if (!whole) break;
    } else if (op == BLOCK_SEEK_COPY) {
      const uint32_t offset = s.bits.TakeNumber(24);
      if (s.bits.overrun()) break;
      s.oldPos = offset;
      if (!s.TakeOld(length, &block)) break;
    } else {
      for (uint32_t j = 0; j < length; ++j) {
        char c;
        if (!s.TakeLiteral(&c)) break;
        block += c;
      }
      // The break above leaves only the inner loop; this one ends decoding.
      if (block.size() != length) break;
    }
    out += block;
  }
  return out;
}
