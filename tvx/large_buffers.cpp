#include "tvx/large_buffers.h"

#include <sys/mman.h>

#include <cstdint>

namespace tvx_builder {

void AdviseLargePages(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  const uintptr_t page = 4096;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (end > begin)
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace tvx_builder
