#include "tvx/block_planner.h"

#include <algorithm>
#include <cstring>

#include "tvx/block_costs.h"

namespace tvx_builder {

namespace {

constexpr uint64_t kOffsetBits = 24;

// The number of leading bytes that the n at a and b have in common,
// compared eight at a time.
inline size_t CommonLength(const unsigned char* a, const unsigned char* b,
                           size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = Load64(a + i) ^ Load64(b + i);
    if (x != 0) return i + size_t(__builtin_ctzll(x)) / 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Bytes of OLD and NEW that differ among the n at a and b, eight at a
// time: each differing byte folded to its low bit, the bits summed.
inline size_t Mismatches(const unsigned char* a, const unsigned char* b,
                         size_t n) {
  size_t d = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = Load64(a + i) ^ Load64(b + i);
    x |= x >> 4;
    x |= x >> 2;
    x |= x >> 1;
    // The eight 0/1 bytes summed into the top byte.
    d += size_t(((x & 0x0101010101010101ull) * 0x0101010101010101ull) >> 56);
  }
  for (; i < n; ++i) d += a[i] != b[i];
  return d;
}

inline bool Same(const unsigned char* a, const unsigned char* b, size_t n) {
  return CommonLength(a, b, n) == n;
}

}  // namespace

BlockPlanner::BlockPlanner(const unsigned char* old, size_t oldSize,
                           const unsigned char* neu, size_t newSize,
                           unsigned blockSize, LazyJumpIndex* index, Mode mode)
    : old_(old),
      oldSize_(oldSize),
      new_(neu),
      newSize_(newSize),
      blockSize_(blockSize),
      index_(index),
      mode_(mode),
      window_(std::max<size_t>(2, 64 / blockSize)),
      prefetchAhead_((kPrefetchAhead + blockSize - 1) / blockSize *
                     blockSize),
      windowFirsts_(window_ * blockSize <= 64 ? FirstBytes(blockSize, window_)
                                              : 0) {}

void BlockPlanner::Run() {
  // Room for the literal data of a NEW unlike OLD, so that it is never
  // moved while it grows; pages that stay unused cost nothing.
  if (mode_ == kWrite) literal_.reserve(newSize_);
  if (progress_.callback) Report(0);
  PlanRange(0, newSize_);
  if (progress_.callback) Report(newSize_);
  WriteCopies(1);  // the final block, of length 0
}

void BlockPlanner::ReportTo(const TvxBuildProgress& progress) {
  progress_ = progress;
}

void BlockPlanner::Report(size_t n) {
  // About 200 reports over NEW, none closer than 64 KiB.
  constexpr size_t kReports = 200, kLeast = size_t(64) << 10;
  progress_.callback(progress_.context, n, newSize_);
  reportAt_ = n >= newSize_ ? SIZE_MAX
                            : n + std::max(newSize_ / kReports, kLeast);
}

void BlockPlanner::RunSample(size_t begin, size_t end) {
  pos_ = std::min(begin, oldSize_);
  PlanRange(begin, std::min(end, newSize_));
}

void BlockPlanner::Replay(const std::vector<PlannedJump>& jumps) {
  replay_ = &jumps;
  nextJump_ = 0;
  Run();
  replay_ = nullptr;
}

void BlockPlanner::PlanRange(size_t n, size_t end) {
  const size_t B = blockSize_;
  while (n < end) {
    if (n >= reportAt_) Report(n);
    // Every block left costs its opcode at least.
    if (limit_ != UINT64_MAX &&
        Bits() + kOpcodeBits * ((end - n) / B) > limit_) {
      stopped_ = true;
      return;
    }
    // The blocks that copy on from the current OLD position, found with one
    // wide compare. The compare stops within a block of end.
    size_t limit = std::min({oldSize_ - std::min(pos_, oldSize_),
                             newSize_ - n, end - n + B - 1});
    size_t run = CommonLength(old_ + pos_, new_ + n, limit);
    uint64_t copies = run / B;
    if (run == newSize_ - n && run % B != 0) ++copies;  // NEW's short tail
    if (copies > 0) {
      size_t bytes = std::min<size_t>(copies * B, newSize_ - n);
      WriteCopies(copies);
      n += bytes;
      pos_ += bytes;
      continue;
    }
    size_t L = std::min<size_t>(B, newSize_ - n);
    PlanBlock(n, L);
    n += L;
  }
}

void BlockPlanner::PlanBlock(size_t n, size_t L) {
  const size_t target = replay_ ? ReplayedJump(n) : WeighedJump(n, L);
  if (target != kNoTarget) {
    if (kept_) kept_->push_back({uint32_t(n), uint32_t(target)});
    WriteJump(target, L);
    return;
  }
  if (Fits(pos_, L)) {
    size_t d = Mismatches(old_ + pos_, new_ + n, L);
    if (MergeBits(L, d) < LiteralBits(L)) {
      WriteMerge(n, L, d);
      return;
    }
  }
  WriteLiteral(n, L);
}

size_t BlockPlanner::WeighedJump(size_t n, size_t L) {
  // A jump costs its offset and at least the opcodes of the window's
  // blocks: where staying costs no more, the index is not asked.
  size_t windowBlocks = std::min<size_t>(
      window_, (newSize_ - n + blockSize_ - 1) / blockSize_);
  const uint64_t jumpFloor = kOffsetBits + kOpcodeBits * windowBlocks;
  // The cost of staying, or once past jumpFloor perhaps only a part of it:
  // a jump cheaper than the part is cheaper than the whole, which is
  // weighed only when the part does not decide.
  const uint64_t stay = WindowCost(pos_, n, jumpFloor);
  if (stay <= jumpFloor) return kNoTarget;
  uint64_t jumpCost = 0;
  size_t target = BestJump(n, L, &jumpCost);
  if (target != kNoTarget &&
      (jumpCost < stay || jumpCost < WindowCost(pos_, n, jumpCost)))
    return target;
  return kNoTarget;
}

size_t BlockPlanner::ReplayedJump(size_t n) {
  const std::vector<PlannedJump>& jumps = *replay_;
  if (nextJump_ == jumps.size() || jumps[nextJump_].at != n) return kNoTarget;
  return jumps[nextJump_++].target;
}

uint64_t BlockPlanner::WindowCost(size_t at, size_t n, uint64_t enough) const {
  // A window of whole blocks within 64 bytes of both files is weighed from
  // one mask of its differing bytes: the same bits as block by block, and
  // so the same answer to "more than enough?".
  const size_t span = window_ * blockSize_;
  const size_t read = MaskRead(span);
  if (read <= 64 && Fits(at, read) && read <= newSize_ - n)
    return WindowBits(MismatchMask(old_ + at, new_ + n, span), blockSize_,
                      window_, windowFirsts_);
  uint64_t bits = 0;
  for (size_t i = 0; i < window_ && n < newSize_ && bits <= enough; ++i) {
    size_t L = std::min<size_t>(blockSize_, newSize_ - n);
    bits += Fits(at, L) ? InPlaceBits(L, Mismatches(old_ + at, new_ + n, L))
                        : LiteralBits(L);
    at += L;
    n += L;
  }
  return bits;
}

size_t BlockPlanner::BestJump(size_t n, size_t L, uint64_t* cost) {
  const JumpIndex& index = index_->Get();
  const size_t probes = std::max<size_t>(index.step(), kMinProbes);
  size_t end = newSize_ >= kGram ? std::min(n + probes, newSize_ - kGram + 1)
                                 : 0;
  // Each NEW offset is looked up once; blocks shorter than the probes
  // reuse the lookups of the previous block.
  for (size_t x = std::max(n, lookedUntil_); x < end; ++x) {
    found_[x % kFoundSlots] = index.Find(new_ + x);
    // Where NEW is not found in OLD, the blocks that follow look up the
    // same offsets within them: load their buckets meanwhile.
    if (x + prefetchAhead_ < newSize_ - kGram + 1)
      index.Prefetch(new_ + x + prefetchAhead_);
  }
  lookedUntil_ = std::max(lookedUntil_, end);

  size_t best = kNoTarget;
  for (size_t x = n; x < end; ++x) {
    uint32_t hit = found_[x % kFoundSlots];
    size_t back = x - n;
    if (hit == kNoOffset || hit < back) continue;
    size_t q = hit - back;
    if (q == best || q > TVX_MAX_SEEK_OFFSET || !Fits(q, L) ||
        !Same(old_ + q, new_ + n, L))
      continue;
    // Past the best so far, the window need not be weighed to its end.
    uint64_t bits =
        kOffsetBits +
        WindowCost(q, n, best == kNoTarget ? UINT64_MAX : *cost - kOffsetBits);
    if (best == kNoTarget || bits < *cost) {
      best = q;
      *cost = bits;
    }
  }
  return best;
}

void BlockPlanner::WriteCopies(uint64_t count) {
  controlBits_ += 2 * count;
  if (mode_ == kWrite) control_.PutZeros(2 * count);
  stats_.copyBlocks += uint32_t(count);
}

void BlockPlanner::WriteJump(size_t target, size_t L) {
  PutOpcode(BLOCK_SEEK_COPY);
  PutBits(uint32_t(target), kOffsetBits);
  pos_ = target + L;
  ++stats_.seekBlocks;
}

void BlockPlanner::WriteMerge(size_t n, size_t L, size_t d) {
  PutOpcode(BLOCK_MERGE);
  if (mode_ == kCountOnly) {  // a bit per byte, and the d bytes that differ
    controlBits_ += L;
    literalBytes_ += d;
  } else {
    const unsigned char* o = old_ + pos_;
    const unsigned char* w = new_ + n;
    for (size_t j = 0; j < L; j += 32) {
      size_t count = std::min<size_t>(32, L - j);
      uint32_t keep = 0;
      for (size_t k = 0; k < count; ++k) {
        if (o[j + k] == w[j + k]) {
          keep |= 1u << k;
        } else {
          PutLiteral(w + j + k, 1);
        }
      }
      PutBits(keep, unsigned(count));
    }
  }
  pos_ += L;
  ++stats_.mergeBlocks;
}

void BlockPlanner::WriteLiteral(size_t n, size_t L) {
  PutOpcode(BLOCK_LITERAL);
  PutLiteral(new_ + n, L);
  ++stats_.literalBlocks;
}

}  // namespace tvx_builder
