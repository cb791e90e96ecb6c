#include "tvx/block_size_choice.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tvx/block_planner.h"
#include "tvx/format.h"

namespace {

// NEW up to this size is weighed whole; a larger NEW through kSamples
// pieces spread evenly over it, kSampleBytes in all.
constexpr size_t kSampleBytes = size_t(512) << 10;
constexpr size_t kSamples = 64;

// The sizes tried first, then the neighbours of the best of them.
constexpr unsigned kCoarse[] = {256, 192, 128, 96, 64, 48, 32, 24, 16,
                                12,  8,   6,   4,  3,  2,  1};

struct Piece {
  size_t begin, end;
};

std::vector<Piece> SamplePieces(size_t newSize) {
  if (newSize <= kSampleBytes) return {{0, newSize}};
  std::vector<Piece> pieces;
  const size_t length = kSampleBytes / kSamples;
  const size_t stride = newSize / kSamples;
  for (size_t i = 0; i < kSamples; ++i)
    pieces.push_back({i * stride, i * stride + length});
  return pieces;
}

class Weigher {
 public:
  Weigher(const unsigned char* old, size_t oldSize, const unsigned char* neu,
          size_t newSize, LazyJumpIndex* index)
      : old_(old), oldSize_(oldSize), neu_(neu), newSize_(newSize),
        index_(index), pieces_(SamplePieces(newSize)) {
    for (const Piece& p : pieces_) sampled_ += p.end - p.begin;
  }

  // Try size B, unless it cannot beat the best so far: every block costs
  // at least its 2 opcode bits.
  void Try(unsigned B) {
    if (B < 1 || B > TVX_MAX_BLOCK_SIZE || tried_[B]) return;
    tried_[B] = true;
    if (best_ != 0 && 2 * uint64_t(sampled_ / B) >= bestBits_) return;
    BlockPlanner planner(old_, oldSize_, neu_, newSize_, B, index_,
                         BlockPlanner::kCountOnly);
    for (const Piece& p : pieces_) planner.RunSample(p.begin, p.end);
    uint64_t bits = planner.ControlBits() + 8 * planner.LiteralBytes();
    if (best_ == 0 || bits < bestBits_) {
      best_ = B;
      bestBits_ = bits;
    }
  }
  unsigned best() const { return best_; }

 private:
  const unsigned char* old_;
  size_t oldSize_;
  const unsigned char* neu_;
  size_t newSize_;
  LazyJumpIndex* index_;
  std::vector<Piece> pieces_;
  size_t sampled_ = 0;
  bool tried_[TVX_MAX_BLOCK_SIZE + 1] = {};
  unsigned best_ = 0;
  uint64_t bestBits_ = 0;
};

}  // namespace

unsigned ChooseBlockSize(const unsigned char* old, size_t oldSize,
                         const unsigned char* neu, size_t newSize,
                         LazyJumpIndex* index) {
  if (newSize == 0) return 4;  // one empty block whatever the size
  Weigher weigher(old, oldSize, neu, newSize, index);
  for (unsigned B : kCoarse) weigher.Try(B);
  // Then a search around the best, in steps that halve, from a quarter of
  // the gap between its neighbours in the coarse list down to 1.
  unsigned coarse = weigher.best();
  const unsigned* at = std::find(std::begin(kCoarse), std::end(kCoarse), coarse);
  unsigned above = at == std::begin(kCoarse) ? coarse : at[-1];
  unsigned below = at + 1 == std::end(kCoarse) ? coarse : at[1];
  for (unsigned step = std::max(1u, (above - below) / 4);;) {
    unsigned best = weigher.best();
    if (best > step) weigher.Try(best - step);
    weigher.Try(best + step);
    if (weigher.best() != best) continue;
    if (step == 1) break;
    step /= 2;
  }
  return weigher.best();
}
