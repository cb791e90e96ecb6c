// What the rebuilds of one owner share: the block loop's windows, taken by
// the first rebuild that gets that far and kept for the next ones, and the
// mark of a rebuild under way. The owner hands the same context to each of
// its rebuilds (apply_core.h). Rebuilds on one context run one at a time:
// one started from the progress callback of another on the same context
// is refused with TVX_ERR_BUSY. Contexts share nothing, so a rebuild on
// another context may run from the callback. One thread at a time.
#ifndef MENDRO_TVX_REBUILD_CONTEXT_H_
#define MENDRO_TVX_REBUILD_CONTEXT_H_

#include <memory>

struct TvxRebuildContext {
  // Set by a rebuild for its lifetime; only the core writes it.
  bool busy = false;
  // TVX_WINDOWS_BYTES (stream_window.h), or null until a rebuild took them.
  std::unique_ptr<unsigned char[]> windows;
};

#endif  // MENDRO_TVX_REBUILD_CONTEXT_H_
