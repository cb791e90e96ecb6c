// Large buffers of the patch builder: freed with free(), and a hint for
// large pages under them.
#ifndef MENDRO_TVX_LARGE_BUFFERS_H_
#define MENDRO_TVX_LARGE_BUFFERS_H_

#include <cstddef>
#include <cstdlib>

namespace tvx_builder {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Ask for large pages under the n bytes at p: a 16 MiB input or table is
// otherwise faulted in 4 KiB at a time, which costs as much as the
// planning itself. Only a hint; where there is none, nothing happens.
void AdviseLargePages(void* p, size_t n);

// Fault in the pages under the n bytes at p now, in one call, for a
// buffer that is written all over soon: page by page, the faults of a
// table scattered with writes cost as much as building it. Only a hint;
// where the host has none, the pages come as they are touched.
void PrefaultPages(void* p, size_t n);

}  // namespace tvx_builder

#endif  // MENDRO_TVX_LARGE_BUFFERS_H_
