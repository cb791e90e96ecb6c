// The payload's verdict on one patch (PatchProblem) over any bytes: it
// never reads past them, and a patch it calls whole is one the engine
// opens, with the block count that the format's rule gives its NEW.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "product/payload_verdict.h"
#include "tvx/apply_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!PatchProblem(data, size, "LUMNAXIS.DLL").empty()) return 0;
  TvxMemoryInput input(data, size);
  TvxPatch patch;
  if (TvxOpenPatch(input, "", &patch) != TVX_OK) std::abort();
  const TvxHeader& h = patch.header;
  if (h.blockCount != (uint64_t(h.newSize) + h.blockSize - 1) / h.blockSize + 1) std::abort();
  return 0;
}
