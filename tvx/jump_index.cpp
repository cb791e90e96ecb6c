#include "tvx/jump_index.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tvx_builder {

JumpIndex::JumpIndex(const unsigned char* old, size_t oldSize) {
  const size_t maxBuckets = size_t(1) << kMaxBucketBits;
  size_t reach = std::min<size_t>(oldSize, TVX_JUMP_REACH);
  step_ = std::max<size_t>(kMinStep, (reach + maxBuckets - 1) / maxBuckets);
  if (oldSize < kGram) return;
  size_t last = std::min(reach - 1, oldSize - kGram);  // last gram start
  size_t count = last / step_ + 1;
  unsigned bits = 10;
  // Four buckets per gram while the table stays below its largest: a
  // gram that loses its bucket to another is found only a block later.
  while ((size_t(1) << bits) < 4 * count && bits < kMaxBucketBits) ++bits;
  shift_ = 64 - bits;
  table_.reset(
      static_cast<uint32_t*>(std::calloc(size_t(1) << bits, sizeof(uint32_t))));
  if (!table_) throw std::bad_alloc();
  AdviseLargePages(table_.get(), sizeof(uint32_t) << bits);
  // Grams land all over the table: every page of it is written.
  PrefaultPages(table_.get(), sizeof(uint32_t) << bits);
  // From the highest offset down, so that the lowest wins a bucket; in
  // batches whose buckets are all asked for before the first is written.
  constexpr size_t kBatch = 16;
  uint64_t hashes[kBatch];
  for (size_t top = count; top > 0;) {
    size_t n = std::min(top, kBatch);
    for (size_t k = 0; k < n; ++k) {
      hashes[k] = Hash(old + (top - 1 - k) * step_);
      __builtin_prefetch(&table_[hashes[k] >> shift_], 1);
    }
    for (size_t k = 0; k < n; ++k) {
      size_t q = (top - 1 - k) * step_;
      table_[hashes[k] >> shift_] =
          uint32_t(q + 1) | Tag(hashes[k]) << kOffsetFieldBits;
    }
    top -= n;
  }
}

}  // namespace tvx_builder
