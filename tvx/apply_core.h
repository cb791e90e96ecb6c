// The applier's core: rebuilds NEW from OLD and a patch that it is handed
// as streams. It knows no paths: it opens, flushes, stamps and deletes
// nothing, keeps nothing of its own between calls and prints nothing.
// What rebuilds share, the block loop's windows and the mark of a rebuild
// under way, is the caller's TvxRebuildContext (rebuild_context.h).
// TvxApplyFile (engine.h) is the engine's path-based face on it; tools and
// tests that have their own streams call it directly.
#ifndef MENDRO_TVX_APPLY_CORE_H_
#define MENDRO_TVX_APPLY_CORE_H_

#include <cstdint>

#include "tvx/format.h"
#include "tvx/old_head.h"
#include "tvx/rebuild_context.h"
#include "tvx/streams.h"
#include "tvx/tvx.h"

// A patch whose header, strings and password passed the checks.
struct TvxPatch {
  TvxHeader header = {};
  unsigned char key = 0;  // the control key: low byte of the password's hash
};

// Open a patch in two steps, which TvxOpenPatch takes together; a caller
// that acts on the header between them (the engine forgets its password
// for a patch without one) takes them one by one. On a refusal *out holds
// what was decoded of the header, bytes the input does not hold as 0.
//
// The first step: read the header of patch into *out (emptied first) and
// check that it is whole and that its magic is as written
// (TVX_ERR_BAD_PATCH), then its version (TVX_ERR_VERSION).
TvxError TvxReadPatchHeader(TvxInput& patch, TvxPatch* out);
// The second step, on a patch whose header the first one passed: a block
// size of 1 to 256, a comment that fits, strings, control stream and
// literal start inside the input, and a NEW size that the control stream
// can describe (TVX_ERR_BAD_PATCH), the password (TVX_ERR_PASSWORD; a patch
// without password takes the empty one, whatever password is), the
// strings readable (TVX_ERR_BAD_PATCH); sets out->key. password:
// NUL-terminated, at most 127 characters count.
TvxError TvxFinishOpeningPatch(TvxInput& patch, const char* password,
                               TvxPatch* out);
// Both steps: TVX_OK, or the first refusal.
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
  uint64_t blocks = 0;       // blocks decoded whole
  uint64_t controlBits = 0;  // control bits they took
  uint64_t literalEnd = 0;   // patch offset past the last literal byte taken
};

// The block loop: decode the blocks of patch (opened by TvxOpenPatch) from
// its control stream and literal data and from old (whose first bytes may
// be in head, from TvxCheckOld; the head may be given up for memory) and
// append them to out, with the windows of context. Returns TVX_OK,
// TVX_ERR_MEMORY when the control stream or the windows cannot be
// allocated (out then received nothing), or TVX_ERR_BUSY when a rebuild on
// context is running (this one was started from its progress callback;
// nothing is touched). A patch that runs short, or reads past
// OLD's end, ends the loop early without a sign: the caller proves NEW by
// its checksum. *rebuilt tells what out received.
TvxError TvxRebuild(TvxRebuildContext& context, const TvxPatch& patch,
                    TvxInput& patchInput, TvxInput& old, TvxOldHead& head,
                    TvxOutput& out, const TvxProgress& progress,
                    TvxRebuilt* rebuilt);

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
TvxError TvxProveNew(TvxRebuildContext& context, const TvxPatch& patch,
                     TvxInput& patchInput, TvxInput& old, TvxOldHead& head,
                     TvxRebuilt* rebuilt);

// How a patch's blocks measure against what its header and size say, as
// TvxWalkBlocks finds them.
enum class TvxBlockFault {
  kNone,          // every rule of the block stream holds: the patch is whole
  kBlockCount,    // blockCount is not that of newSize in blockSize blocks
  kDataOffset,    // the literal data do not start right after the control stream
  kBlocksCut,     // the control stream or the literal data end before the
                  // last block
  kControlLength, // the control stream is longer than its blocks take
  kLiteralLength, // the file holds bytes past the literal data the blocks take
};

// Walk the blocks of patch (opened by TvxOpenPatch) without OLD and without
// writing: every OLD byte a block reads counts as 0, so only the blocks
// themselves are proven, by the engine's own block loop. kNone when the
// patch keeps the format's rules for its block stream: blockCount is
// ceil(newSize / blockSize) + 1, the literal data start right after the
// control stream, the blocks decode whole and make newSize bytes, and the
// control stream and the file end where the blocks' control bits and
// literal bytes do. The cost is that of one apply without its checksum of
// OLD. *walk tells what the blocks took.
TvxBlockFault TvxWalkBlocks(TvxRebuildContext& context, const TvxPatch& patch,
                            TvxInput& patchInput, TvxRebuilt* walk);

// The three steps in one, with NEW proven at the end: TVX_OK when out took
// every byte and they carry newCrc, TVX_ERR_NEW_CORRUPT when not, or the
// first refusal of the steps. There is no "already patched" and no
// same-file check here: NEW is out, and it is always written.
TvxError TvxApplyStreams(TvxRebuildContext& context, TvxInput& patch,
                         TvxInput& old, TvxOutput& out, const char* password,
                         const TvxProgress& progress,
                         TvxPatch* opened = nullptr);

#endif  // MENDRO_TVX_APPLY_CORE_H_
