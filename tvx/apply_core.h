// The applier's core: rebuilds NEW from OLD and a patch that it is handed
// as streams, as bspatch() takes buffers. It knows no paths: it opens,
// flushes, stamps and deletes nothing, keeps no state between calls and
// prints nothing. TVX_Apply (tvx.h) is the engine's path-based face on it;
// tools and tests that have their own streams call it directly.
//
// One rebuild runs at a time in a process: the block loop's windows are
// taken once and kept. A rebuild started while another runs (from its
// progress callback) is refused with TVX_ERR_BUSY.
#ifndef MENDRO_TVX_APPLY_CORE_H_
#define MENDRO_TVX_APPLY_CORE_H_

#include <cstdint>

#include "tvx/format.h"
#include "tvx/old_head.h"
#include "tvx/streams.h"
#include "tvx/tvx.h"

// A patch whose header, strings and password passed the checks.
struct TvxPatch {
  TvxHeader header = {};
  unsigned char key = 0;  // the control key: low byte of the password's hash
};

// Read the header of patch into *out and check, in this order: a header
// that is whole and the magic as written (TVX_ERR_BAD_PATCH), the version
// (TVX_ERR_VERSION), a block size of 1 to 256, a comment that fits,
// strings, control stream and literal start inside the input, and a NEW
// size that the control stream can describe (TVX_ERR_BAD_PATCH), the password (TVX_ERR_PASSWORD; a patch without
// password takes the empty one, whatever password is), the strings
// readable (TVX_ERR_BAD_PATCH). Returns TVX_OK or the first refusal; on a
// refusal *out holds what was decoded of the header, bytes the input does
// not hold as 0. password: NUL-terminated, at most 127 characters count.
TvxError TvxOpenPatch(TvxInput& patch, const char* password, TvxPatch* out);

// Checksum old, read once from its start, against the patch's oldCrc:
// TVX_OK, or TVX_ERR_WRONG_OLD. Its first bytes stay in *head for
// TvxRebuild (see TvxChecksumOld; sizeHint: old's expected size).
TvxError TvxCheckOld(const TvxPatch& patch, TvxInput& old, uint64_t sizeHint,
                     TvxOldHead* head);

// The progress reports of a rebuild: before every block whose index is a
// multiple of interval (0 is taken as 1), the callback at *callback, read
// anew at every report, is called when callback and *callback are not
// null. The default reports nothing.
struct TvxProgress {
  const TvxProgressFn* callback = nullptr;
  uint32_t interval = 1;
};

// What a rebuild handed to NEW: when known, NEW received exactly the bytes
// whose CRC-32 is crc (and size bytes of them).
struct TvxRebuilt {
  bool known = false;
  uint32_t crc = 0;
  uint64_t size = 0;
};

// The block loop: decode the blocks of patch (opened by TvxOpenPatch) from
// its control stream and literal data and from old (whose first bytes may
// be in head, from TvxCheckOld; the head may be given up for memory) and
// append them to out. Returns TVX_OK, TVX_ERR_MEMORY when the control
// stream or the windows cannot be allocated (out then received nothing),
// or TVX_ERR_BUSY (see above). A patch that runs short, or reads past
// OLD's end, ends the loop early without a sign: the caller proves NEW by
// its checksum. *rebuilt tells what out received.
TvxError TvxRebuild(const TvxPatch& patch, TvxInput& patchInput,
                    TvxInput& old, TvxOldHead& head, TvxOutput& out,
                    const TvxProgress& progress, TvxRebuilt* rebuilt);

// NEW larger than this is proven before a byte of it is written (see
// TvxProveNew): a patch may claim up to 1024 NEW bytes per byte of its
// control stream, and a false claim must cost no disk. Below it NEW is
// written as decoded, as a refused NEW stays in place.
constexpr uint32_t TVX_WRITE_UNPROVEN_LIMIT = 64u << 20;
// True when NEW of h is proven by TvxProveNew before it is written.
bool TvxProveBeforeWriting(const TvxHeader& h);

// Decode the blocks as TvxRebuild does, keeping only NEW's size and
// checksum: TVX_OK when they are the header's, TVX_ERR_NEW_CORRUPT when
// not, or TvxRebuild's refusal. Memory: the control stream and the loop's
// fixed windows, whatever NEW's size. *rebuilt tells what was counted.
TvxError TvxProveNew(const TvxPatch& patch, TvxInput& patchInput,
                     TvxInput& old, TvxOldHead& head, TvxRebuilt* rebuilt);

// The three steps in one, with NEW proven at the end: TVX_OK when out took
// every byte and they carry newCrc, TVX_ERR_NEW_CORRUPT when not, or the
// first refusal of the steps. There is no "already patched" and no
// same-file check here: NEW is out, and it is always written.
TvxError TvxApplyStreams(TvxInput& patch, TvxInput& old, TvxOutput& out,
                         const char* password, const TvxProgress& progress,
                         TvxPatch* opened = nullptr);

#endif  // MENDRO_TVX_APPLY_CORE_H_
