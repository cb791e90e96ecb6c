// The block planner: walks NEW block by block, following the OLD position
// exactly as the applier will, and chooses each block's kind: the cheapest
// in control bits plus literal bits, a jump weighed over the blocks that
// follow it. It writes each block's control bits and literal bytes, or, to
// weigh a block size, only counts them.
#ifndef MENDRO_TVX_BLOCK_PLANNER_H_
#define MENDRO_TVX_BLOCK_PLANNER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tvx/build_options.h"
#include "tvx/control_writer.h"
#include "tvx/jump_index.h"

namespace tvx_builder {

// A jump that a planning of all of NEW chose: the NEW offset of the block
// and the OLD offset it jumps to.
struct PlannedJump {
  uint32_t at;
  uint32_t target;
};

// The jumps of a planning of all of NEW in one block size.
struct PlannedJumps {
  unsigned blockSize = 0;  // 0: none kept
  std::vector<PlannedJump> jumps;
};

class BlockPlanner {
 public:
  enum Mode { kWrite, kCountOnly };

  // OLD, NEW and the index of OLD must outlive the planner.
  BlockPlanner(const unsigned char* old, size_t oldSize,
               const unsigned char* neu, size_t newSize, unsigned blockSize,
               LazyJumpIndex* index, Mode mode = kWrite);

  // Plan every block of NEW, then the final BLOCK_COPY of length 0. Throws
  // std::bad_alloc when memory runs out.
  void Run();

  // Plan the blocks from NEW offset begin up to end (the last one may run
  // past end), as if the OLD position stood at begin: a sample of what Run
  // would spend there. Samples follow one another, begin at or after the
  // end of the one before.
  void RunSample(size_t begin, size_t end);

  // Keep the jumps chosen from here on in *into (emptied first; its room
  // is reused). Every other block follows from the jumps: a copy where OLD
  // goes on at the position, otherwise the cheaper of a merge and literal
  // data.
  void KeepJumps(std::vector<PlannedJump>* into) {
    into->clear();
    kept_ = into;
  }
  // Run, with the jumps that a planning of all of NEW in this block size
  // kept: writes what Run writes, without weighing a jump again.
  void Replay(const std::vector<PlannedJump>& jumps);

  // Tell progress how much of NEW Run or Replay has planned, now and then.
  void ReportTo(const TvxBuildProgress& progress);

  // Stop planning once the bits planned, with the opcodes of the blocks
  // left to plan, pass limit: a weighing that can no longer beat the best
  // so far; Stopped() then tells that it stopped. For weighings of one
  // range only (a later range's blocks are not counted).
  void StopAbove(uint64_t limit) { limit_ = limit; }
  bool Stopped() const { return stopped_; }

  // Bits of the control stream and bytes of literal data planned so far.
  uint64_t ControlBits() const { return controlBits_; }
  uint64_t LiteralBytes() const { return literalBytes_; }
  uint64_t Bits() const { return controlBits_ + 8 * literalBytes_; }

  std::vector<unsigned char> TakeControl() { return control_.Finish(); }
  std::vector<unsigned char> TakeLiteral() { return std::move(literal_); }
  const TvxBuildStats& stats() const { return stats_; }

 private:
  static constexpr size_t kNoTarget = ~size_t(0);
  // NEW offsets looked up per block, at least: a gram common in OLD (text,
  // padding) is then not the only clue to where the block comes from, and
  // one of them meets a gram that the index holds.
  static constexpr size_t kMinProbes = kMinStep;
  // NEW bytes ahead whose lookups are started early (at least).
  static constexpr size_t kPrefetchAhead = 64;
  static constexpr size_t kFoundSlots = 8;  // above any count of probes

  // Plan the blocks from NEW offset n until end is reached.
  void PlanRange(size_t n, size_t end);
  // Tell progress_ of NEW planned up to n; the next report falls due at
  // reportAt_ (never while no one is told).
  void Report(size_t n);
  // Plan the block of length L at NEW offset n, which does not copy on
  // from the current OLD position: a jump, a merge or literal data.
  void PlanBlock(size_t n, size_t L);
  // The OLD offset the block at n jumps to, or kNoTarget: weighed, or the
  // next of the jumps replayed.
  size_t WeighedJump(size_t n, size_t L);
  size_t ReplayedJump(size_t n);
  bool Fits(size_t at, size_t L) const {
    return at <= oldSize_ && L <= oldSize_ - at;
  }
  // Estimated bits for the next window_ blocks from NEW offset n when OLD
  // is followed from offset at: each block copied, merged or taken as
  // literal in place. Stops adding once the bits exceed enough.
  uint64_t WindowCost(size_t at, size_t n,
                      uint64_t enough = UINT64_MAX) const;
  // The reachable OLD offset that holds the block at n exactly and is
  // cheapest to follow over the window, with that cost (jump included);
  // kNoTarget when the index knows none.
  size_t BestJump(size_t n, size_t L, uint64_t* cost);
  void WriteCopies(uint64_t count);
  void WriteJump(size_t target, size_t L);
  // d: the bytes of the block that differ from OLD at the position.
  void WriteMerge(size_t n, size_t L, size_t d);
  void WriteLiteral(size_t n, size_t L);

  void PutOpcode(TvxBlockKind kind) {
    controlBits_ += 2;
    if (mode_ == kWrite) control_.PutOpcode(kind);
  }
  void PutBits(uint32_t value, unsigned count) {
    controlBits_ += count;
    if (mode_ == kWrite) control_.Put(value, count);
  }
  void PutLiteral(const unsigned char* bytes, size_t n) {
    literalBytes_ += n;
    if (mode_ == kWrite) literal_.insert(literal_.end(), bytes, bytes + n);
  }

  const unsigned char* old_;
  size_t oldSize_;
  const unsigned char* new_;
  size_t newSize_;
  unsigned blockSize_;
  LazyJumpIndex* index_;
  Mode mode_;
  size_t window_;  // blocks looked ahead when weighing a jump
  size_t prefetchAhead_;  // kPrefetchAhead in whole blocks
  uint64_t windowFirsts_;  // a window's first bytes of blocks, within 64

  size_t pos_ = 0;  // the applier's OLD position
  uint32_t found_[kFoundSlots] = {};
  size_t lookedUntil_ = 0;

  uint64_t controlBits_ = 0;
  uint64_t literalBytes_ = 0;
  uint64_t limit_ = UINT64_MAX;
  bool stopped_ = false;
  TvxBuildProgress progress_;
  size_t reportAt_ = SIZE_MAX;
  std::vector<PlannedJump>* kept_ = nullptr;
  const std::vector<PlannedJump>* replay_ = nullptr;
  size_t nextJump_ = 0;
  ControlWriter control_;
  std::vector<unsigned char> literal_;
  TvxBuildStats stats_;
};

}  // namespace tvx_builder

#endif  // MENDRO_TVX_BLOCK_PLANNER_H_
