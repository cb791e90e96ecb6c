// The builder's index of the places in OLD that a jump can go to.
#ifndef MENDRO_TVX_JUMP_INDEX_H_
#define MENDRO_TVX_JUMP_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tvx/format.h"
#include "tvx/large_buffers.h"

namespace tvx_builder {

// Index of the jump targets: the 8-byte grams of OLD at every step-th offset
// below 16 MiB, hashed into a table of one entry per bucket (the lowest
// offset wins a shared bucket). The step is kMinStep at least, since the
// planner looks up that many NEW offsets in a row, one of which meets an
// indexed gram of a long enough match; it grows with OLD so that the table
// stays at 4 Mi entries (16 MiB) at most.
//
// An entry holds offset + 1 in its low 25 bits, so that the zeroed memory
// calloc hands out lazily is already the empty table, and 7 more bits of
// the gram's hash above, which turn away most grams that merely share the
// bucket without a look at OLD.

constexpr size_t kGram = 8;
constexpr size_t kMinStep = 4;
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
constexpr unsigned kMaxBucketBits = 22;
constexpr unsigned kOffsetFieldBits = 25;  // offsets below 2^24, plus one
constexpr unsigned kTagBits = 32 - kOffsetFieldBits;
inline uint64_t LoadGram(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class JumpIndex {
 public:
  // Index the grams of the oldSize bytes at old, which must outlive it.
  // Throws std::bad_alloc when the table cannot be had.
  JumpIndex(const unsigned char* old, size_t oldSize);

  // Positions of OLD that are indexed are the multiples of step().
  size_t step() const { return step_; }

  // An indexed OLD offset whose gram probably equals the 8 bytes at gram,
  // or kNoOffset.
  uint32_t Find(const unsigned char* gram) const {
    if (!table_) return kNoOffset;
    uint64_t h = Hash(gram);
    uint32_t entry = table_[h >> shift_];
    if (entry == 0 || entry >> kOffsetFieldBits != Tag(h)) return kNoOffset;
    return (entry & ((1u << kOffsetFieldBits) - 1)) - 1;
  }

  // Start loading the bucket of the gram at gram, which Find will want soon.
  void Prefetch(const unsigned char* gram) const {
#if defined(__GNUC__) || defined(__clang__)
    if (table_) __builtin_prefetch(&table_[Hash(gram) >> shift_]);
#else
    (void)gram;
#endif
  }

 private:
  static uint64_t Hash(const unsigned char* p) {
    return LoadGram(p) * 0x9E3779B97F4A7C15ull;
  }
  // The hash bits just below those that choose the bucket.
  uint32_t Tag(uint64_t h) const {
    return uint32_t(h >> (shift_ - kTagBits)) & ((1u << kTagBits) - 1);
  }

  std::unique_ptr<uint32_t[], FreeDeleter> table_;
  size_t step_ = 1;
  unsigned shift_ = 64;
};

// The index of an OLD, built the first time it is asked for: a NEW that
// never leaves OLD's order (equal to OLD, a prefix of it, empty) costs no
// index at all.
class LazyJumpIndex {
 public:
  LazyJumpIndex(const unsigned char* old, size_t oldSize)
      : old_(old), oldSize_(oldSize) {}
  // Throws std::bad_alloc when the index cannot be had.
  const JumpIndex& Get() {
    if (!index_) index_ = std::make_unique<JumpIndex>(old_, oldSize_);
    return *index_;
  }
  bool Built() const { return index_ != nullptr; }

 private:
  const unsigned char* old_;
  size_t oldSize_;
  std::unique_ptr<JumpIndex> index_;
};

}  // namespace tvx_builder

#endif  // MENDRO_TVX_JUMP_INDEX_H_
