#include "tvx/jump_index.h"

#include <algorithm>
#include <cstdlib>
#include <new>

JumpIndex::JumpIndex(const unsigned char* old, size_t oldSize) {
  const size_t maxBuckets = size_t(1) << kMaxBucketBits;
  size_t reach = std::min<size_t>(oldSize, TVX_JUMP_REACH);
  step_ = std::max<size_t>(1, (reach + maxBuckets - 1) / maxBuckets);
  if (oldSize < kGram) return;
  size_t last = std::min(reach - 1, oldSize - kGram);  // last gram start
  size_t count = last / step_ + 1;
  unsigned bits = 10;
  while ((size_t(1) << bits) < count && bits < kMaxBucketBits) ++bits;
  shift_ = 64 - bits;
  table_.reset(
      static_cast<uint32_t*>(std::calloc(size_t(1) << bits, sizeof(uint32_t))));
  if (!table_) throw std::bad_alloc();
  AdviseLargePages(table_.get(), sizeof(uint32_t) << bits);
  for (size_t i = count; i-- > 0;) {
    size_t q = i * step_;
    uint64_t h = Hash(old + q);
    table_[h >> shift_] = uint32_t(q + 1) | Tag(h) << kOffsetFieldBits;
  }
}
