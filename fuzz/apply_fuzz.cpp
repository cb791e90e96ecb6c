// The applier's core on an arbitrary patch and OLD, handed to it in
// memory, checked against the plain reference decoder whenever the block
// loop ran.
//
// Input: one byte of flags, four bytes of patch length (little-endian,
// taken modulo what is left), the patch, then OLD.
//   flag 1: put OLD's real checksum into the header, so that the fuzzer
//           reaches the block loop without guessing a CRC-32;
//   flag 2: apply with the password "pw";
//   flag 4: a progress callback, every (flags >> 4) + 1 blocks, that tries
//           a nested rebuild and reads the header.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tvx/apply_core.h"
#include "tvx/crc32.h"
#include "tvx/format.h"
#include "tvx/head_reader.h"
#include "tvx/testing/reference_decoder.h"
#include "tvx/tvx.h"

namespace {

// The inputs and the context of the current apply, and the callbacks
// seen in it.
TvxRebuildContext* gContext;
const std::string* gPatch;
const std::string* gOld;
int gCallbacks;

void NestedCalls() {
  // A rebuild from inside a running one on the same context is refused, or
  // stops earlier at a check that does not need the loop; it never runs.
  TvxMemoryInput patch(gPatch->data(), gPatch->size());
  TvxMemoryInput old(gOld->data(), gOld->size());
  TvxStringOutput out;
  TvxError nested =
      TvxApplyStreams(*gContext, patch, old, out, "pw", TvxProgress());
  if (nested == TVX_OK || nested == TVX_ERR_NEW_CORRUPT || !out.bytes.empty())
    std::abort();
  // The header read, at the first two reports only: a read at every
  // block of a long patch would teach nothing more and cost most of the
  // input's time.
  if (gCallbacks++ < 2) {
    TvxHeadInfo info;
    TvxReadHeadFrom(patch, &info);
  }
}

bool KnownResult(TvxError r) {
  switch (r) {
    case TVX_OK: case TVX_ERR_BAD_PATCH: case TVX_ERR_VERSION:
    case TVX_ERR_WRONG_OLD: case TVX_ERR_NEW_CORRUPT: case TVX_ERR_PASSWORD:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint8_t flags = data[0];
  uint32_t wanted = uint32_t(data[1]) | uint32_t(data[2]) << 8 |
                    uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
  data += 5;
  size -= 5;
  size_t patchSize = wanted % (size + 1);
  std::string patch(reinterpret_cast<const char*>(data), patchSize);
  std::string old(reinterpret_cast<const char*>(data) + patchSize,
                  size - patchSize);
  if ((flags & 1) && patch.size() >= TVX_OFS_OLD_CRC + 4) {
    uint32_t crc = Crc32Buffer(0, old.data(), old.size());
    for (int i = 0; i < 4; ++i) patch[TVX_OFS_OLD_CRC + i] = char(crc >> 8 * i);
  }
  const char* password = (flags & 2) ? "pw" : "";
  TvxProgressFn callback = (flags & 4) ? NestedCalls : nullptr;
  TvxProgress progress;
  progress.callback = &callback;
  progress.interval = (flags >> 4) + 1;
  TvxRebuildContext context;
  gContext = &context;
  gPatch = &patch;
  gOld = &old;
  gCallbacks = 0;

  TvxMemoryInput patchInput(patch.data(), patch.size());
  TvxMemoryInput oldInput(old.data(), old.size());
  TvxStringOutput out;
  TvxError result =
      TvxApplyStreams(context, patchInput, oldInput, out, password, progress);
  if (!KnownResult(result)) std::abort();
  if (result == TVX_OK || result == TVX_ERR_NEW_CORRUPT) {
    // The loop ran: NEW must be what the plain decoder makes of the patch,
    // keyed as the engine keyed it.
    TvxHeader h;
    TvxHeaderDecode(reinterpret_cast<const unsigned char*>(patch.data()), &h);
    std::string key = h.passwordCrc != 0 && (flags & 2) ? "pw" : "";
    if (out.bytes != ReferenceDecode(patch, old, key)) std::abort();
    // Nothing stays busy between rebuilds: the same inputs give the same
    // result again.
    TvxStringOutput again;
    TvxMemoryInput patchAgain(patch.data(), patch.size());
    TvxMemoryInput oldAgain(old.data(), old.size());
    if (TvxApplyStreams(context, patchAgain, oldAgain, again, password,
                        TvxProgress()) != result ||
        again.bytes != out.bytes)
      std::abort();
  } else if (!out.bytes.empty()) {
    std::abort();  // a refusal writes nothing
  }
  return 0;
}
