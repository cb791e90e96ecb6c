// TVX_Apply on an arbitrary patch and OLD, checked against the plain
// reference decoder whenever the block loop ran. The patch, OLD and NEW
// are files of an in-memory host, so an input costs no disk traffic.
//
// Input: one byte of flags, four bytes of patch length (little-endian,
// taken modulo what is left), the patch, then OLD.
//   flag 1: put OLD's real checksum into the header, so that the fuzzer
//           reaches the block loop without guessing a CRC-32;
//   flag 2: set the password "pw" before the apply;
//   flag 4: a progress callback, every (flags >> 4) + 1 blocks, that tries
//           a nested apply and reads the header.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/memory_host.h"
#include "tvx/crc32.h"
#include "tvx/format.h"
#include "tvx/testing/reference_decoder.h"
#include "tvx/tvx.h"

namespace {

// Callbacks seen in the current apply.
int gCallbacks;

void NestedCalls() {
  if (TVX_Apply("P.PAT", "OLD", "OTHER") != TVX_ERR_BUSY) std::abort();
  // The header read, at the first two reports only: a read at every
  // block of a long patch would teach nothing more and cost most of the
  // input's time.
  if (gCallbacks++ < 2) {
    TvxHeadInfo info;
    TVX_ReadHead("P.PAT", &info);
  }
}

bool KnownResult(TvxError r) {
  switch (r) {
    case TVX_OK: case TVX_ERR_BAD_PATCH: case TVX_ERR_VERSION:
    case TVX_ERR_WRONG_OLD: case TVX_ERR_NEW_CORRUPT:
    case TVX_ERR_ALREADY_PATCHED: case TVX_ERR_PASSWORD:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryHost files;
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
  files.Set("P.PAT", patch);
  files.Set("OLD", old);
  files.Remove("NEW");
  TVX_SetPassword((flags & 2) ? "pw" : "");
  TVX_SetProgress((flags & 4) ? NestedCalls : nullptr, int16_t((flags >> 4) + 1));
  gCallbacks = 0;

  TvxError result = TVX_Apply("P.PAT", "OLD", "NEW");
  if (!KnownResult(result) || std::strcmp(TVX_GetErrorText(),
                                          TVX_ErrorText(result)) != 0)
    std::abort();
  if (result == TVX_OK || result == TVX_ERR_NEW_CORRUPT) {
    // The loop ran: NEW must be what the plain decoder makes of the patch,
    // keyed as the engine keyed it.
    TvxHeader h;
    TvxHeaderDecode(reinterpret_cast<const unsigned char*>(patch.data()), &h);
    std::string password = h.passwordCrc != 0 && (flags & 2) ? "pw" : "";
    if (files.Get("NEW") != ReferenceDecode(patch, old, password))
      std::abort();
  }
  // Nothing stays busy between applies.
  if (TVX_Apply("NONE", "", "") != TVX_ERR_OPEN_PATCH)
    std::abort();
  return 0;
}
