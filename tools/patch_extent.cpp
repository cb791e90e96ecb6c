// The extent of a patch (see patch_extent.h).
#include "tools/patch_extent.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tvx/bit_reader.h"

namespace {

// Walk the blocks as the engine decodes them and count the literal bytes
// they take. False when the blocks need more control bits than the stream
// holds.
bool CountLiteral(const TvxHeader& h, const unsigned char* control,
                  uint64_t length, uint64_t* literal) {
  TvxBitReader bits(control, length);
  uint64_t written = 0;
  *literal = 0;
  // Every block takes at least two bits, so the walk ends with the stream.
  for (uint32_t b = 0; b < h.blockCount; ++b) {
    // The last block may be short: newSize 10 with blockSize 4 gives blocks of 4, 4 and 2. As l
    // never exceeds left, the subtraction cannot wrap.
    uint64_t left = h.newSize - written;
    unsigned l = left < h.blockSize ? unsigned(left) : h.blockSize;
    if (!bits.Has(2)) return false;
    unsigned first = unsigned(bits.Peek() & 1), second = unsigned(bits.Peek() >> 1 & 1);
    bits.Skip(2);
    // The bit read first is the high one: bits 1 then 0 make type 2.
    switch (first * 2 + second) {
      case BLOCK_MERGE:
        // One control bit for each output byte; a 0 bit takes a literal, so bits 0, 1, 1, 0 add 2.
        for (unsigned j = 0; j < l; ++j) {
          if (!bits.Has(1)) return false;
          if ((bits.Peek() & 1) == 0) ++*literal;
          bits.Skip(1);
        }
        break;
      case BLOCK_SEEK_COPY:
        if (!bits.Has(24)) return false;
        bits.Skip(24);
        break;
      case BLOCK_LITERAL:
        *literal += l;
        break;
      // The remaining type takes no further control bits and no literals.
      default:
        break;
    }
    written += l;
  }
  return true;
}

std::string Of(uint64_t needed, uint64_t size) {
  return "the patch needs " + std::to_string(needed) + " bytes, the file has " +
         std::to_string(size);
}

}  // namespace

// A patch that is cut short is a finding, not an error: it returns true with shortfall set. False
// means that the file could not be examined. The checks run from the control stream to the start
// of the literal data to its end, and the first shortfall ends them.
bool MeasurePatch(std::FILE* f, const TvxHeader& h, int key,
                  PatchExtent* extent, std::string* error) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  const uint64_t size = uint64_t(st.st_size);
  extent->fileSize = size;
  const uint64_t controlEnd = TvxControlOffset(h) + h.controlLength;
  // Checked before a buffer of controlLength bytes is allocated and read.
  if (controlEnd > size) {
    extent->shortfall = "control stream cut: " + Of(controlEnd, size);
    return true;
  }
  if (h.dataOffset > size) {
    extent->shortfall = "literal data cut: " + Of(h.dataOffset, size);
    return true;
  }
  // Without a key the control bytes cannot be decoded, so literalCounted is not set.
  if (key < 0) return true;
  std::vector<unsigned char> control(h.controlLength);
  // This moves the position of f; a caller that reads on must seek first.
  if (std::fseek(f, long(TvxControlOffset(h)), SEEK_SET) != 0 ||
      std::fread(control.data(), 1, control.size(), f) != control.size()) {
    *error = std::ferror(f) ? std::strerror(errno) : "file shrank while read";
    return false;
  }
  // The bits make sense only after each byte is XORed with the key, so this precedes the count.
  for (auto& byte : control) byte ^= static_cast<unsigned char>(key);
  uint64_t literal = 0;
  if (!CountLiteral(h, control.data(), control.size(), &literal)) {
    extent->shortfall = "control stream ends before its last block (" +
                        std::to_string(h.controlLength) + " bytes)";
    return true;
  }
  extent->literalCounted = true;
  extent->literalTaken = literal;
  // With dataOffset 100, 50 literals and a file of 120 bytes, the text says that 150 are needed.
  if (h.dataOffset + literal > size)
    extent->shortfall = "literal data cut: " + Of(h.dataOffset + literal, size);
  return true;
}
