// TVX_Apply: the engine's path-based face on the applier's core, with
// every refusal in its order, the stamping of NEW and the final proof of
// its checksum; and the settings that survive from one apply to the next.
#include <cstring>

#include "tvx/apply_core.h"
#include "tvx/apply_files.h"
#include "tvx/crc32.h"
#include "tvx/file_handle.h"
#include "tvx/streams.h"
#include "tvx/tvx.h"

namespace {

constexpr uint32_t kDefaultInterval = 100;
constexpr size_t kPasswordSize = 128;  // 127 characters and a NUL

// What the engine keeps between applies.
TvxError gLastError = TVX_OK;
TvxProgressFn gProgress = nullptr;
// Blocks between progress calls; the caller's 16-bit value widened with
// its sign, used as unsigned. Never 0.
uint32_t gInterval = kDefaultInterval;
// Set by TVX_SetPassword; taken and emptied by the next apply.
char gPassword[kPasswordSize] = {};
// An apply is running: one started from its progress callback is refused.
bool gApplying = false;

// Steps from the opening of the patch to the stamping of NEW, with the
// password given for this apply. Returns the code of the apply before the
// final proof; *patch and *rebuilt tell what was read and written.
TvxError ApplyToNew(const char* password, const char* patchPath,
                    const char* oldPath, const char* newPath, TvxPatch* patch,
                    TvxRebuilt* rebuilt) {
  TvxFile patchFile = TvxOpenUnbuffered(patchPath, "rb");
  if (!patchFile) return TVX_ERR_OPEN_PATCH;
  TvxFileInput patchInput(patchFile.get(), 0);
  TvxError result = TvxOpenPatch(patchInput, password, patch);
  if (result != TVX_OK) return result;
  const TvxHeader& h = patch->header;

  if (Crc32File(newPath) == h.newCrc) return TVX_ERR_ALREADY_PATCHED;
  TvxOldFile old;
  result = TvxOpenOldFile(oldPath, *patch, &old);
  if (result != TVX_OK) return result;
  if (TvxSamePathText(oldPath, newPath)) return TVX_ERR_SAME_FILE;
  TvxFile newFile = TvxOpenUnbuffered(newPath, "wb");
  if (!newFile) return TVX_ERR_CREATE_NEW;

  TvxFileInput oldInput(old.file.get(), 0);
  // A large NEW is proven before a byte of it is written: a false claim
  // leaves NEW empty and stamped instead of filling the disk.
  if (TvxProveBeforeWriting(h)) {
    result = TvxProveNew(*patch, patchInput, oldInput, old.head, rebuilt);
    if (result != TVX_OK) {
      newFile.reset();
      TvxStampNew(newPath, h);
      return result;
    }
  }
  TvxFileOutput newOutput(newFile.get());
  TvxProgress progress;
  progress.callback = &gProgress;
  progress.interval = gInterval;
  result = TvxRebuild(*patch, patchInput, oldInput, old.head, newOutput,
                      progress, rebuilt);

  // The checksum of the bytes written stands for NEW's only when the file
  // surely holds them: a failed flush or close may have lost some.
  bool flushed = std::fflush(newFile.get()) == 0;
  patchFile.reset();
  old.file.reset();
  bool closed = std::fclose(newFile.release()) == 0;
  if (!flushed || !closed) rebuilt->known = false;
  TvxStampNew(newPath, h);
  return result;
}

}  // namespace

void TVX_SetPassword(const char* text) {
  std::memset(gPassword, 0, sizeof gPassword);
  if (text == nullptr) return;
  // Copy at most 127 characters; the last byte stays the terminator.
  for (size_t i = 0; i + 1 < sizeof gPassword && text[i] != '\0'; ++i)
    gPassword[i] = text[i];
}

void TVX_SetProgress(TvxProgressFn callback, int16_t interval) {
  gProgress = callback;
  // Widen with the sign: -1 becomes 0xFFFFFFFF. The loop divides by the
  // interval, so 0 is served as 1.
  uint32_t widened = uint32_t(int32_t(interval));
  gInterval = widened == 0 ? 1 : widened;
}

const char* TVX_GetErrorText() { return TVX_ErrorText(gLastError); }

TvxError TVX_Apply(const char* patchPath, const char* oldPath,
                   const char* newPath) {
  if (gApplying) {
    gLastError = TVX_ERR_BUSY;
    return TVX_ERR_BUSY;
  }
  gApplying = true;
  gLastError = TVX_OK;
  // The password serves this one apply. It leaves the engine on every
  // apply, also one refused before its patch is read, so that no later
  // patch opens with a password given for an earlier one.
  char password[kPasswordSize];
  std::memcpy(password, gPassword, sizeof password);
  std::memset(gPassword, 0, sizeof gPassword);

  TvxPatch patch;
  TvxRebuilt rebuilt;
  TvxError result =
      ApplyToNew(password, patchPath, oldPath, newPath, &patch, &rebuilt);
  // NEW is proven by the checksum of the bytes written to it, or, when the
  // file may not hold them all, by reading it back.
  if (result == TVX_OK &&
      (rebuilt.known ? rebuilt.crc : Crc32File(newPath)) !=
          patch.header.newCrc)
    result = TVX_ERR_NEW_CORRUPT;
  gLastError = result;
  gApplying = false;
  return result;
}
