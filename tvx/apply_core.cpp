// The applier's core on streams (see apply_core.h).
#include "tvx/apply_core.h"

#include <cstring>
#include <memory>
#include <new>

#include "tvx/block_decoder.h"
#include "tvx/crc32.h"
#include "tvx/header_checks.h"
#include "tvx/stream_window.h"

namespace {

constexpr size_t kMaxStrings = 3 * 255 + TVX_MAX_COMMENT;

// True when the header and size describe a patch the input can hold: a
// block fits the block buffer, the comment fits its copy, and the strings,
// the control stream and the start of the literal data lie inside the
// input. Checked before anything is allocated for the patch.
bool PatchFitsInput(const TvxHeader& h, int64_t inputSize) {
  if (h.blockSize == 0 || h.blockSize > TVX_MAX_BLOCK_SIZE) return false;
  if (h.commentLength > TVX_MAX_COMMENT) return false;
  if (inputSize < 0) return false;
  uint64_t size = uint64_t(inputSize);
  uint64_t controlOffset = TvxControlOffset(h);
  if (controlOffset > size) return false;
  if (h.controlLength > size - controlOffset) return false;
  return h.dataOffset <= size;
}

// The windows on OLD, the literal data and NEW of the context's rebuilds:
// fixed size, taken at the first rebuild that gets this far and kept for
// the next. nullptr when the memory cannot be had.
unsigned char* LoopWindows(TvxRebuildContext& context) {
  if (!context.windows)
    context.windows.reset(new (std::nothrow) unsigned char[TVX_WINDOWS_BYTES]);
  return context.windows.get();
}

// Marks a rebuild on a context as running for its lifetime.
struct RebuildMark {
  explicit RebuildMark(TvxRebuildContext& c) : context(c) {
    context.busy = true;
  }
  ~RebuildMark() { context.busy = false; }
  TvxRebuildContext& context;
};

// The loop's own buffers come before OLD's kept head, which only saves
// reads: when one of them cannot be had while the head is held, the head
// is given up and the allocation tried once more. Keeping the head thus
// never costs a rebuild the memory it would otherwise have had.
template <typename Allocate>
auto TakeBeforeHead(TvxOldHead& head, Allocate allocate) -> decltype(allocate()) {
  auto p = allocate();
  if (p == nullptr && head.bytes) {
    head.bytes.reset();
    head.length = 0;
    p = allocate();
  }
  return p;
}

}  // namespace

TvxError TvxReadPatchHeader(TvxInput& patch, TvxPatch* out) {
  *out = TvxPatch{};
  // Bytes a short input does not hold read as 0, never as those of an
  // earlier patch.
  unsigned char raw[TVX_HEADER_SIZE] = {};
  size_t headerBytes = patch.ReadAt(0, raw, sizeof raw);
  TvxHeaderDecode(raw, &out->header);
  const TvxHeader& h = out->header;
  // A patch cut inside its header is no patch, whatever bytes it keeps.
  if (headerBytes != sizeof raw || !TvxMagicIsExact(h))
    return TVX_ERR_BAD_PATCH;
  if (!TvxVersionIsCurrent(h)) return TVX_ERR_VERSION;
  return TVX_OK;
}

TvxError TvxFinishOpeningPatch(TvxInput& patch, const char* password,
                               TvxPatch* out) {
  const TvxHeader& h = out->header;
  // A NEW size beyond what the control stream can describe is refused
  // before it costs memory or disk. Too few blocks only make NEW short,
  // which its checksum refuses.
  if (!PatchFitsInput(h, patch.Size()) ||
      h.newSize > TvxMostNewBytesOfControl(h))
    return TVX_ERR_BAD_PATCH;

  char kept[TVX_PASSWORD_SIZE] = {};
  // A patch without password opens with the empty one, whatever was given.
  for (size_t i = 0; h.passwordCrc != 0 && password != nullptr &&
                     i + 1 < TVX_PASSWORD_SIZE && password[i] != '\0';
       ++i)
    kept[i] = password[i];
  if (Crc32String(kept) != h.passwordCrc) return TVX_ERR_PASSWORD;
  out->key = static_cast<unsigned char>(NameHash(kept) & 0xFF);

  // The strings are carried, not used; they must still be there.
  unsigned char strings[kMaxStrings];
  size_t length = size_t(TvxControlOffset(h) - TVX_HEADER_SIZE);
  if (patch.ReadAt(TVX_HEADER_SIZE, strings, length) != length)
    return TVX_ERR_BAD_PATCH;
  return TVX_OK;
}

TvxError TvxOpenPatch(TvxInput& patch, const char* password, TvxPatch* out) {
  TvxError result = TvxReadPatchHeader(patch, out);
  if (result != TVX_OK) return result;
  return TvxFinishOpeningPatch(patch, password, out);
}

TvxError TvxCheckOld(const TvxPatch& patch, TvxInput& old, uint64_t sizeHint,
                     TvxOldHead* head) {
  return TvxChecksumOld(old, sizeHint, head) == patch.header.oldCrc
             ? TVX_OK
             : TVX_ERR_WRONG_OLD;
}

TvxError TvxRebuild(TvxRebuildContext& context, const TvxPatch& patch,
                    TvxInput& patchInput, TvxInput& old, TvxOldHead& head,
                    TvxOutput& out, const TvxProgress& progress,
                    TvxRebuilt* rebuilt) {
  *rebuilt = TvxRebuilt{};
  if (context.busy) return TVX_ERR_BUSY;
  RebuildMark mark(context);
  const TvxHeader& h = patch.header;

  std::unique_ptr<unsigned char[]> control(TakeBeforeHead(head, [&] {
    return new (std::nothrow) unsigned char[h.controlLength];
  }));
  if (!control) return TVX_ERR_MEMORY;
  unsigned char* windows =
      TakeBeforeHead(head, [&] { return LoopWindows(context); });
  if (windows == nullptr) return TVX_ERR_MEMORY;

  // One pass over the control stream. An input that shrank since its size
  // was checked yields fewer bytes; the loop then has fewer bits.
  size_t got = patchInput.ReadAt(TvxControlOffset(h), control.get(),
                                 h.controlLength);
  if (patch.key != 0)
    for (size_t i = 0; i < got; ++i) control[i] ^= patch.key;

  TvxDecodeJob job;
  job.header = &h;
  job.control = control.get();
  job.controlBytes = got;
  job.patch = &patchInput;
  job.old = &old;
  job.out = &out;
  job.windows = windows;
  job.oldHead = head.bytes.get();
  job.oldHeadBytes = head.length;
  // Without a callback nothing is reported, and the loop is not cut into
  // pieces at the reporting blocks.
  job.interval = progress.callback == nullptr ? UINT32_MAX
                 : progress.interval == 0     ? 1
                                              : progress.interval;
  job.progress = progress.callback;
  TvxDecoded decoded = TvxDecodeBlocks(job);
  rebuilt->known = decoded.newAllTaken;
  rebuilt->crc = decoded.newCrc;
  rebuilt->size = decoded.newBytes;
  rebuilt->blocks = decoded.blocks;
  rebuilt->controlBits = decoded.bits;
  rebuilt->literalEnd = decoded.literalEnd;
  return TVX_OK;
}

namespace {

// NEW of a proof: only its size and checksum matter.
class CountOnly : public TvxOutput {
 public:
  bool Write(const void*, size_t) override { return true; }
};

// OLD of a walk that knows no OLD: any block reaches it, and every byte it
// reads is 0.
class ZeroOld : public TvxInput {
 public:
  size_t ReadAt(uint64_t, void* dst, size_t n) override {
    std::memset(dst, 0, n);
    return n;
  }
  int64_t Size() override { return INT64_MAX; }
};

}  // namespace

TvxBlockFault TvxWalkBlocks(TvxRebuildContext& context, const TvxPatch& patch,
                            TvxInput& patchInput, TvxRebuilt* walk) {
  *walk = TvxRebuilt{};
  const TvxHeader& h = patch.header;
  // Checked before the walk, whose cost follows blockCount.
  const uint64_t fullBlocks = (uint64_t(h.newSize) + h.blockSize - 1) / h.blockSize;
  if (h.blockSize == 0 || uint64_t(h.blockCount) != fullBlocks + 1)
    return TvxBlockFault::kBlockCount;
  if (uint64_t(h.dataOffset) != TvxControlOffset(h) + h.controlLength)
    return TvxBlockFault::kDataOffset;
  ZeroOld old;
  TvxOldHead head;
  CountOnly sink;
  if (TvxRebuild(context, patch, patchInput, old, head, sink, TvxProgress(), walk) !=
      TVX_OK)
    return TvxBlockFault::kBlocksCut;  // no memory, or busy: not proven
  if (walk->blocks != h.blockCount || walk->size != h.newSize)
    return TvxBlockFault::kBlocksCut;
  if ((walk->controlBits + 7) / 8 != h.controlLength)
    return TvxBlockFault::kControlLength;
  const int64_t size = patchInput.Size();
  if (size < 0 || uint64_t(size) != walk->literalEnd)
    return TvxBlockFault::kLiteralLength;
  return TvxBlockFault::kNone;
}

bool TvxProveBeforeWriting(const TvxHeader& h) {
  return h.newSize > TVX_WRITE_UNPROVEN_LIMIT;
}

TvxError TvxProveNew(TvxRebuildContext& context, const TvxPatch& patch,
                     TvxInput& patchInput, TvxInput& old, TvxOldHead& head,
                     TvxRebuilt* rebuilt) {
  CountOnly sink;
  TvxError result = TvxRebuild(context, patch, patchInput, old, head, sink,
                               TvxProgress(), rebuilt);
  if (result != TVX_OK) return result;
  return rebuilt->known && rebuilt->crc == patch.header.newCrc &&
                 rebuilt->size == patch.header.newSize
             ? TVX_OK
             : TVX_ERR_NEW_CORRUPT;
}

TvxError TvxApplyStreams(TvxRebuildContext& context, TvxInput& patch,
                         TvxInput& old, TvxOutput& out, const char* password,
                         const TvxProgress& progress, TvxPatch* opened) {
  TvxPatch local;
  TvxPatch& p = opened != nullptr ? *opened : local;
  TvxError result = TvxOpenPatch(patch, password, &p);
  if (result != TVX_OK) return result;
  TvxOldHead head;
  int64_t oldSize = old.Size();
  result = TvxCheckOld(p, old, oldSize < 0 ? 0 : uint64_t(oldSize), &head);
  if (result != TVX_OK) return result;
  TvxRebuilt rebuilt;
  result = TvxRebuild(context, p, patch, old, head, out, progress, &rebuilt);
  if (result != TVX_OK) return result;
  return rebuilt.known && rebuilt.crc == p.header.newCrc ? TVX_OK
                                                          : TVX_ERR_NEW_CORRUPT;
}
