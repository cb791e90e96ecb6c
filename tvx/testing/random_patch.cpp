/*
 * Draws an OLD, a password and a run of blocks, encodes them through TestPatch, and takes the
 * expected NEW from ReferenceDecode. The OLD position is tracked beside the blocks, to steer
 * copies and merges that would run past OLD's end. All randomness comes from the caller's
 * generator, so adding or reordering a draw changes every later value of a seeded run.
 */
#include "tvx/testing/random_patch.h"

#include <algorithm>

#include "tvx/crc32.h"
#include "tvx/testing/reference_decoder.h"

namespace {

uint32_t Uniform(std::mt19937& rng, uint32_t lo, uint32_t hi) {
  return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
}

std::string Bytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = char(Uniform(rng, 0, 255));
  return s;
}

}  // namespace

RandomPatchCase MakeRandomPatch(std::mt19937& rng, bool malformed) {
  static const uint16_t kBlockSizes[] = {1, 2, 3, 4, 4, 4, 7, 8, 16, 63, 64, 65, 255, 256};
  uint16_t blockSize = kBlockSizes[Uniform(rng, 0, sizeof kBlockSizes / 2 - 1)];
  RandomPatchCase c;
  // Sometimes large enough to cross the engine's 64 KiB windows.
  uint32_t oldSize = Uniform(rng, 0, 3) == 0 ? Uniform(rng, 60000, 300000)
                                               : Uniform(rng, 0, 3000);
  c.old = Bytes(rng, oldSize);
  uint32_t newSize = Uniform(rng, 0, 3) == 0 ? Uniform(rng, 60000, 300000)
                                               : Uniform(rng, 0, 3000);
  if (Uniform(rng, 0, 3) == 0) c.password = Bytes(rng, Uniform(rng, 1, 8));
  // The password is hashed as a C string, so a zero byte would cut it short.
  for (char& ch : c.password) ch = ch == 0 ? 'p' : ch;

  // Weights of the block kinds vary per patch, so that long runs of one
  // kind occur as well as mixtures.
  uint32_t w[4];
  for (uint32_t& x : w) x = Uniform(rng, 0, 10);
  // All four weights may be drawn as 0, and the distribution needs a positive sum.
  w[0] += 1;
  std::discrete_distribution<int> kind({double(w[0]), double(w[1]), double(w[2]), double(w[3])});

  TestPatch p(blockSize);
  uint32_t written = 0;
  uint64_t oldPos = 0;
  // One block more than the data needs: newSize 10 with blockSize 4 gives 4 blocks of 4, 4, 2 and
  // 0 bytes.
  uint32_t blocks = newSize / blockSize + (newSize % blockSize != 0) + 1;
  for (uint32_t b = 0; b < blocks; ++b) {
    uint32_t length = std::min<uint32_t>(blockSize, newSize - written);
    int k = b + 1 == blocks ? 0 : kind(rng);
    // A valid patch reads OLD only inside it.
    bool oldFits = oldPos + length <= oldSize;
    bool overrun = malformed && Uniform(rng, 0, 50) == 0;
    // With oldPos 98, length 4 and OLD of 100 bytes, a copy turns into a seek; were OLD only 3
    // bytes long, it would turn into a literal.
    if ((k == 0 || k == 1) && !oldFits && !overrun) k = length <= oldSize ? 2 : 3;
    if (k == 0) {
      p.Copy();
      oldPos += length;
    } else if (k == 1) {
      std::string keep, replacement;
      for (uint32_t j = 0; j < length; ++j) {
        bool kept = Uniform(rng, 0, 2) != 0;
        keep += kept ? '1' : '0';
        if (!kept) replacement += char(Uniform(rng, 0, 255));
      }
      p.Merge(keep, replacement);
      oldPos += length;
    } else if (k == 2) {
      uint32_t limit = oldSize >= length ? oldSize - length : 0;
      uint32_t offset = Uniform(rng, 0, std::min<uint32_t>(limit, TVX_MAX_SEEK_OFFSET));
      if (malformed && Uniform(rng, 0, 20) == 0) offset = Uniform(rng, 0, TVX_MAX_SEEK_OFFSET);
      p.Seek(offset);
      oldPos = uint64_t(offset) + length;
    } else {
      p.Literal(Bytes(rng, length));
    }
    written += length;
  }
  // NEW is not known yet, so zeros of the right length supply newSize; their checksum is
  // provisional.
  p.Seal(std::string(newSize, '\0'), c.old, c.password);
  if (malformed) {
    switch (Uniform(rng, 0, 3)) {
      case 0: p.header.blockCount += Uniform(rng, 1, 100); break;
      case 1: p.literal().resize(Uniform(rng, 0, uint32_t(p.literal().size()))); break;
      case 2: {
        uint32_t cut = Uniform(rng, 0, p.header.controlLength);
        p.header.controlLength -= cut;  // dataOffset stays: a gap
        break;
      }
      default: p.header.newSize += Uniform(rng, 0, 1000); break;
    }
  }
  c.patch = p.Encode();
  // Decoding comes after the damage, so expected is what the damaged patch yields. The decoder
  // ignores newCrc, which may therefore still be provisional here.
  c.expected = ReferenceDecode(c.patch, c.old, c.password);
  c.complete = c.expected.size() == p.header.newSize;
  // About half of the short results also get a matching checksum, so a short NEW occurs with and
  // without one.
  if (c.complete || Uniform(rng, 0, 1) == 0) {
    p.header.newCrc = Crc32Buffer(0, c.expected.data(), c.expected.size());
    c.patch = p.Encode();
  }
  return c;
}
