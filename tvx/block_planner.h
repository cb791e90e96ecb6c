// The block planner: walks NEW block by block, following the OLD position
// exactly as the applier will, and writes each block's control bits and
// literal bytes.
#ifndef MENDRO_TVX_BLOCK_PLANNER_H_
#define MENDRO_TVX_BLOCK_PLANNER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tvx/builder.h"
#include "tvx/control_writer.h"
#include "tvx/jump_index.h"

class BlockPlanner {
 public:
  // OLD and NEW must outlive the planner. Throws std::bad_alloc when its
  // index cannot be had.
  BlockPlanner(const unsigned char* old, size_t oldSize,
               const unsigned char* neu, size_t newSize, unsigned blockSize);

  // Plan every block, then the final BLOCK_COPY of length 0.
  void Run();

  std::vector<unsigned char> TakeControl() { return control_.Finish(); }
  std::vector<unsigned char> TakeLiteral() { return std::move(literal_); }
  const TvxBuildStats& stats() const { return stats_; }

 private:
  static constexpr size_t kNoTarget = ~size_t(0);
  // NEW offsets looked up per block, at least: a gram common in OLD (text,
  // padding) is then not the only clue to where the block comes from.
  static constexpr size_t kMinProbes = 4;
  static constexpr size_t kPrefetchAhead = 64;
  static constexpr size_t kFoundSlots = 8;  // above any count of probes

  // Choose and write the block of length L at NEW offset n.
  void PlanBlock(size_t n, size_t L);
  bool Fits(size_t at, size_t L) const {
    return at <= oldSize_ && L <= oldSize_ - at;
  }
  // Estimated bits for the next window_ blocks from NEW offset n when OLD
  // is followed from offset at: each block copied, merged or taken as
  // literal in place.
  uint64_t WindowCost(size_t at, size_t n) const;
  // The reachable OLD offset that holds the block at n exactly and is
  // cheapest to follow over the window, with that cost (jump included);
  // kNoTarget when the index knows none.
  size_t BestJump(size_t n, size_t L, uint64_t* cost);
  void WriteJump(size_t target, size_t L);
  void WriteMerge(size_t n, size_t L);
  void WriteLiteral(size_t n, size_t L);

  const unsigned char* old_;
  size_t oldSize_;
  const unsigned char* new_;
  size_t newSize_;
  unsigned blockSize_;
  JumpIndex index_;
  size_t window_;  // blocks looked ahead when weighing a jump

  size_t pos_ = 0;  // the applier's OLD position
  uint32_t found_[kFoundSlots] = {};
  size_t lookedUntil_ = 0;

  ControlWriter control_;
  std::vector<unsigned char> literal_;
  TvxBuildStats stats_;
};

#endif  // MENDRO_TVX_BLOCK_PLANNER_H_
