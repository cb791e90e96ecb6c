#include "tvx/large_buffers.h"

#include <sys/mman.h>

#include <cstdint>

namespace tvx_builder {

namespace {

// Tell the host how the whole pages within the n bytes at p are used.
[[maybe_unused]] void Advise(void* p, size_t n, int advice) {
  const uintptr_t page = 4096;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

void AdviseLargePages(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  Advise(p, n, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

void PrefaultPages(void* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  Advise(p, n, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace tvx_builder
