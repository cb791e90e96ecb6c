#include "tvx/testing/reference_decoder.h"

#include <algorithm>
#include <cstdint>

#include "tvx/crc32.h"
#include "tvx/format.h"

namespace {

struct Source {
  const std::string& patch;
  const std::string& old;
  std::string control;    // unkeyed
  uint64_t bit = 0;       // next control bit
  uint64_t literal = 0;   // next literal byte (file offset)
  uint64_t oldPos = 0;

  bool TakeBit(int* out) {
    if (bit >= control.size() * 8) return false;
    *out = (uint8_t(control[bit / 8]) >> (bit % 8)) & 1;
    ++bit;
    return true;
  }
  bool TakeLiteral(char* out) {
    if (literal >= patch.size()) return false;
    *out = patch[literal++];
    return true;
  }
  bool TakeOld(uint32_t length, std::string* out) {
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

  Source s{patch, old, "", 0, h.dataOffset, 0};
  uint64_t start = std::min<uint64_t>(TvxControlOffset(h), patch.size());
  s.control = patch.substr(start, h.controlLength);
  char key = char(NameHash(password.c_str()) & 0xFF);
  for (char& c : s.control) c ^= key;

  std::string out;
  for (uint32_t b = 0; b < h.blockCount; ++b) {
    uint32_t length = std::min<uint32_t>(h.blockSize, h.newSize - out.size());
    int hi, lo;
    if (!s.TakeBit(&hi) || !s.TakeBit(&lo)) break;
    std::string block;
    int op = hi * 2 + lo;
    if (op == BLOCK_COPY) {
      if (!s.TakeOld(length, &block)) break;
    } else if (op == BLOCK_MERGE) {
      if (!s.TakeOld(length, &block)) break;
      bool whole = true;
      for (uint32_t j = 0; j < length && whole; ++j) {
        int keep;
        whole = s.TakeBit(&keep) && (keep || s.TakeLiteral(&block[j]));
      }
      if (!whole) break;
    } else if (op == BLOCK_SEEK_COPY) {
      uint32_t offset = 0;
      bool whole = true;
      for (int i = 0; i < 24 && whole; ++i) {
        int bit;
        whole = s.TakeBit(&bit);
        offset |= uint32_t(bit) << i;
      }
      if (!whole) break;
      s.oldPos = offset;
      if (!s.TakeOld(length, &block)) break;
    } else {
      for (uint32_t j = 0; j < length; ++j) {
        char c;
        if (!s.TakeLiteral(&c)) break;
        block += c;
      }
      if (block.size() != length) break;
    }
    out += block;
  }
  return out;
}
