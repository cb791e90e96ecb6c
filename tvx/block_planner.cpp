#include "tvx/block_planner.h"

#include <algorithm>
#include <cstring>

namespace {

// Costs of the block kinds, in control bits plus literal bits.

constexpr uint64_t kOpcodeBits = 2;
constexpr uint64_t kOffsetBits = 24;

// Bytes of OLD and NEW that differ among the n at a and b.
inline size_t Mismatches(const unsigned char* a, const unsigned char* b,
                         size_t n) {
  size_t d = 0;
  for (size_t i = 0; i < n; ++i) d += a[i] != b[i];
  return d;
}

inline bool Same(const unsigned char* a, const unsigned char* b, size_t n) {
  return std::memcmp(a, b, n) == 0;
}

// A block of length L at the current OLD position with d differing bytes:
// BLOCK_COPY when none differ, otherwise the cheaper of BLOCK_MERGE (one
// bit per byte plus the replaced bytes) and BLOCK_LITERAL.
inline uint64_t MergeBits(size_t L, size_t d) {
  return kOpcodeBits + L + 8 * uint64_t(d);
}
inline uint64_t LiteralBits(size_t L) { return kOpcodeBits + 8 * uint64_t(L); }
inline uint64_t InPlaceBits(size_t L, size_t d) {
  return d == 0 ? kOpcodeBits : std::min(MergeBits(L, d), LiteralBits(L));
}

}  // namespace

BlockPlanner::BlockPlanner(const unsigned char* old, size_t oldSize,
                           const unsigned char* neu, size_t newSize,
                           unsigned blockSize)
    : old_(old),
      oldSize_(oldSize),
      new_(neu),
      newSize_(newSize),
      blockSize_(blockSize),
      index_(old, oldSize),
      window_(std::max<size_t>(2, 64 / blockSize)) {}

void BlockPlanner::Run() {
  for (size_t n = 0; n < newSize_;) {
    size_t L = std::min<size_t>(blockSize_, newSize_ - n);
    PlanBlock(n, L);
    n += L;
  }
  control_.PutOpcode(BLOCK_COPY);
  ++stats_.copyBlocks;
}

void BlockPlanner::PlanBlock(size_t n, size_t L) {
  if (Fits(pos_, L) && Same(old_ + pos_, new_ + n, L)) {
    control_.PutOpcode(BLOCK_COPY);
    pos_ += L;
    ++stats_.copyBlocks;
    return;
  }
  uint64_t jumpCost = 0;
  size_t target = BestJump(n, L, &jumpCost);
  if (target != kNoTarget && jumpCost < WindowCost(pos_, n)) {
    WriteJump(target, L);
    return;
  }
  if (Fits(pos_, L)) {
    size_t d = Mismatches(old_ + pos_, new_ + n, L);
    if (MergeBits(L, d) < LiteralBits(L)) {
      WriteMerge(n, L);
      return;
    }
  }
  WriteLiteral(n, L);
}

uint64_t BlockPlanner::WindowCost(size_t at, size_t n) const {
  uint64_t bits = 0;
  for (size_t i = 0; i < window_ && n < newSize_; ++i) {
    size_t L = std::min<size_t>(blockSize_, newSize_ - n);
    bits += Fits(at, L) ? InPlaceBits(L, Mismatches(old_ + at, new_ + n, L))
                        : LiteralBits(L);
    at += L;
    n += L;
  }
  return bits;
}

size_t BlockPlanner::BestJump(size_t n, size_t L, uint64_t* cost) {
  const size_t probes = std::max<size_t>(index_.step(), kMinProbes);
  size_t end = newSize_ >= kGram ? std::min(n + probes, newSize_ - kGram + 1)
                                 : 0;
  // Each NEW offset is looked up once; blocks shorter than the probes
  // reuse the lookups of the previous block.
  for (size_t x = std::max(n, lookedUntil_); x < end; ++x) {
    found_[x % kFoundSlots] = index_.Find(new_ + x);
    // Where NEW is not found in OLD, the next blocks look up the next
    // offsets: load their buckets meanwhile.
    if (x + kPrefetchAhead < newSize_ - kGram + 1)
      index_.Prefetch(new_ + x + kPrefetchAhead);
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
    uint64_t bits = kOffsetBits + WindowCost(q, n);
    if (best == kNoTarget || bits < *cost) {
      best = q;
      *cost = bits;
    }
  }
  return best;
}

void BlockPlanner::WriteJump(size_t target, size_t L) {
  control_.PutOpcode(BLOCK_SEEK_COPY);
  control_.Put(uint32_t(target), kOffsetBits);
  pos_ = target + L;
  ++stats_.seekBlocks;
}

void BlockPlanner::WriteMerge(size_t n, size_t L) {
  control_.PutOpcode(BLOCK_MERGE);
  const unsigned char* o = old_ + pos_;
  const unsigned char* w = new_ + n;
  for (size_t j = 0; j < L; j += 32) {
    size_t count = std::min<size_t>(32, L - j);
    uint32_t keep = 0;
    for (size_t k = 0; k < count; ++k) {
      if (o[j + k] == w[j + k]) {
        keep |= 1u << k;
      } else {
        literal_.push_back(w[j + k]);
      }
    }
    control_.Put(keep, unsigned(count));
  }
  pos_ += L;
  ++stats_.mergeBlocks;
}

void BlockPlanner::WriteLiteral(size_t n, size_t L) {
  control_.PutOpcode(BLOCK_LITERAL);
  literal_.insert(literal_.end(), new_ + n, new_ + n + L);
  ++stats_.literalBlocks;
}

