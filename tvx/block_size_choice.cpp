#include "tvx/block_size_choice.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "tvx/block_planner.h"
#include "tvx/format.h"

namespace tvx_builder {

namespace {

// NEW up to this size is weighed whole; a larger NEW first through
// kSamples pieces spread evenly over it, kSampleBytes in all.
constexpr size_t kSampleBytes = size_t(256) << 10;
constexpr size_t kSamples = 64;

// The sizes tried first, largest first, then sizes around the best of them.
constexpr unsigned kCoarse[] = {256, 128, 64, 32, 16, 8, 4, 2, 1};
constexpr unsigned kAlwaysWeighed = 8;

// Samples miss most edits of a NEW with few of them, so their best size
// can be some per cent off; sizes are then weighed again on all of NEW, in
// as many weighings as a budget of work pays for. Work is counted in rough
// nanoseconds of this planner: a weighing of all of NEW compares its bytes
// (kNsPerByte each) and plans its blocks other than copies (kNsPerBlock
// each); the budget is kBudgetNsPerByte per byte of NEW, less one
// weighing, which the patch itself costs. That keeps the choice below what
// other delta tools take for the same files. A NEW unlike OLD, whose every
// weighing is dear, is weighed on samples only.
constexpr double kNsPerByte = 0.5;
constexpr double kNsPerBlock = 200;
constexpr double kBudgetNsPerByte = 16;
constexpr unsigned kMostWholeWeighings = 48;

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

// The bits that the planner spends on given pieces of NEW, per block size.
class Weigher {
 public:
  Weigher(const unsigned char* old, size_t oldSize, const unsigned char* neu,
          size_t newSize, LazyJumpIndex* index, std::vector<Piece> pieces)
      : old_(old), oldSize_(oldSize), neu_(neu), newSize_(newSize),
        index_(index), pieces_(std::move(pieces)) {
    for (const Piece& p : pieces_) weighed_ += p.end - p.begin;
  }

  // Weigh size B, unless it was weighed or cannot beat the best so far:
  // every block costs at least its 2 opcode bits.
  void Try(unsigned B) {
    if (B < 1 || B > TVX_MAX_BLOCK_SIZE || tried_[B]) return;
    tried_[B] = true;
    if (best_ != 0 && 2 * uint64_t(weighed_ / B) >= bits_[best_]) return;
    BlockPlanner planner(old_, oldSize_, neu_, newSize_, B, index_,
                         BlockPlanner::kCountOnly);
    // On all of NEW only the best size counts: a size stops once it spends
    // more than the best. (Samples rank their sizes for the weighing of
    // all of NEW, so they weigh each to the end.)
    if (wholeNew() && best_ != 0) planner.StopAbove(bits_[best_]);
    if (wholeNew()) planner.KeepJumps(&scratch_);
    for (const Piece& p : pieces_) planner.RunSample(p.begin, p.end);
    bits_[B] = planner.Stopped() ? UINT64_MAX : planner.Bits();
    const TvxBuildStats& s = planner.stats();
    uncopied_[B] = uint64_t(s.mergeBlocks) + s.seekBlocks + s.literalBlocks;
    ++weighings_;
    if (best_ == 0 || bits_[B] < bits_[best_]) {
      best_ = B;
      planned_.blockSize = B;
      planned_.jumps.swap(scratch_);
    }
  }

  // Look around the best size in steps that halve, from step down to 1,
  // while more() allows.
  template <typename More>
  void Search(unsigned step, More more) {
    while (more()) {
      unsigned best = best_;
      if (best > step) Try(best - step);
      if (more()) Try(best + step);
      if (best_ != best) continue;
      if (step == 1) break;
      step /= 2;
    }
  }

  unsigned best() const { return best_; }
  // The jumps the best size chose, when NEW was weighed whole.
  PlannedJumps TakePlanned() { return std::move(planned_); }
  unsigned weighings() const { return weighings_; }
  // Blocks other than copies planned when size B was weighed, as a share
  // of NEW's bytes: planning all of NEW in size B takes about
  // newSize * UncopiedShare(B) such blocks.
  double UncopiedShare(unsigned B) const {
    return double(uncopied_[B]) / double(weighed_);
  }
  bool wholeNew() const { return weighed_ == newSize_; }
  // The sizes weighed, by bits spent (best first).
  std::vector<unsigned> Ranked() const {
    std::vector<unsigned> sizes;
    for (unsigned B = 1; B <= TVX_MAX_BLOCK_SIZE; ++B)
      if (bits_[B] != 0) sizes.push_back(B);
    std::sort(sizes.begin(), sizes.end(),
              [this](unsigned a, unsigned b) { return bits_[a] < bits_[b]; });
    return sizes;
  }

 private:
  const unsigned char* old_;
  size_t oldSize_;
  const unsigned char* neu_;
  size_t newSize_;
  LazyJumpIndex* index_;
  std::vector<Piece> pieces_;
  size_t weighed_ = 0;
  bool tried_[TVX_MAX_BLOCK_SIZE + 1] = {};
  uint64_t bits_[TVX_MAX_BLOCK_SIZE + 1] = {};  // 0: not weighed
  uint64_t uncopied_[TVX_MAX_BLOCK_SIZE + 1] = {};
  unsigned best_ = 0;
  unsigned weighings_ = 0;
  PlannedJumps planned_;
  std::vector<PlannedJump> scratch_;  // the jumps of the size weighed
};

}  // namespace

unsigned ChooseBlockSize(const unsigned char* old, size_t oldSize,
                         const unsigned char* neu, size_t newSize,
                         LazyJumpIndex* index, PlannedJumps* planned) {
  if (newSize == 0) return 4;  // one empty block whatever the size
  Weigher sample(old, oldSize, neu, newSize, index, SamplePieces(newSize));
  // Down the coarse sizes; below kAlwaysWeighed only until two in a row do
  // worse than the best. (Above it, NEW unlike OLD costs about the same in
  // every size: literal data; merges pay only in small blocks.)
  for (unsigned i = 0, worse = 0; i < std::size(kCoarse) && worse < 1; ++i) {
    unsigned best = sample.best();
    sample.Try(kCoarse[i]);
    if (kCoarse[i] < kAlwaysWeighed)
      worse = sample.best() == best ? worse + 1 : 0;
  }
  // Around the best coarse size: from a quarter of the gap to its
  // neighbours in the coarse list.
  unsigned coarse = sample.best();
  const unsigned* at = std::find(std::begin(kCoarse), std::end(kCoarse), coarse);
  unsigned above = at == std::begin(kCoarse) ? coarse : at[-1];
  unsigned below = at + 1 == std::end(kCoarse) ? coarse : at[1];
  sample.Search(std::max(1u, (above - below) / 4), [] { return true; });
  if (sample.wholeNew()) {
    *planned = sample.TakePlanned();
    return sample.best();
  }

  // Again on all of NEW, from the best sizes of the samples, in as many
  // weighings as the budget pays for: the samples tell what one costs.
  std::vector<unsigned> ranked = sample.Ranked();
  const double perWeighing =
      double(newSize) *
      (kNsPerByte + kNsPerBlock * sample.UncopiedShare(ranked[0]));
  const double budget = kBudgetNsPerByte * double(newSize) - perWeighing;
  const unsigned affordable = unsigned(std::min<double>(
      kMostWholeWeighings, std::max(0.0, budget / perWeighing)));
  if (affordable < 2) return sample.best();
  Weigher whole(old, oldSize, neu, newSize, index, {{0, newSize}});
  auto more = [&] { return whole.weighings() < affordable; };
  for (size_t i = 0; i < std::min<size_t>(ranked.size(), 3) && more(); ++i)
    whole.Try(ranked[i]);
  whole.Search(8, more);
  *planned = whole.TakePlanned();
  return whole.best();
}

}  // namespace tvx_builder
