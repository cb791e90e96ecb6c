// The engine held by its caller: the path-based apply on the applier's
// core, with every refusal in its order, the stamping of NEW and the final
// proof of its checksum; and the settings that survive from one apply to
// the next.
#include "tvx/engine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tvx/apply_core.h"
#include "tvx/apply_files.h"
#include "tvx/crc32.h"
#include "tvx/file_handle.h"
#include "tvx/streams.h"

namespace {

// Opens the patch with the engine's password. A patch without password
// empties it once its magic and version passed, so that it leaves the
// engine with the patch that did not need it.
TvxError OpenPatch(TvxEngine& engine, TvxInput& input, TvxPatch* patch) {
  TvxError result = TvxReadPatchHeader(input, patch);
  if (result != TVX_OK) return result;
  if (patch->header.passwordCrc == 0) TvxSetPassword(engine, nullptr);
  return TvxFinishOpeningPatch(input, engine.password, patch);
}

// Notes the first refused read or write of an apply in the engine.
void NoteSystemError(TvxEngine& engine, TvxFileRole file, int error) {
  if (error == 0 || engine.systemError != 0) return;
  engine.systemError = error;
  engine.systemErrorFile = file;
}

// The patch's stream, which notes a refused read when it goes: on every
// way out of the apply.
struct PatchInput : TvxFileInput {
  PatchInput(std::FILE* file, TvxEngine& engine) : TvxFileInput(file, 0), engine_(engine) {}
  ~PatchInput() override { NoteSystemError(engine_, TvxFileRole::kPatch, error()); }
  TvxEngine& engine_;
};

// Steps from the opening of the patch to the stamping of NEW. Returns the
// code of the apply before the final proof; *patch and *rebuilt tell what
// was read and written.
TvxError ApplyToNew(TvxEngine& engine, const char* patchPath,
                    const char* oldPath, const char* newPath, TvxPatch* patch,
                    TvxRebuilt* rebuilt) {
  errno = 0;
  TvxFile patchFile = TvxOpenUnbuffered(patchPath, "rb");
  if (!patchFile) {
    NoteSystemError(engine, TvxFileRole::kPatch, errno);
    return TVX_ERR_OPEN_PATCH;
  }
  PatchInput patchInput(patchFile.get(), engine);
  TvxError result = OpenPatch(engine, patchInput, patch);
  if (result != TVX_OK) return result;
  const TvxHeader& h = patch->header;

  if (Crc32File(newPath) == h.newCrc) return TVX_ERR_ALREADY_PATCHED;
  TvxOldFile old;
  result = TvxOpenOldFile(oldPath, *patch, &old);
  if (result != TVX_OK) {
    NoteSystemError(engine, TvxFileRole::kOld, old.openError);
    return result;
  }
  if (TvxSamePathText(oldPath, newPath)) return TVX_ERR_SAME_FILE;
  errno = 0;
  TvxFile newFile = TvxOpenUnbuffered(newPath, "wb");
  if (!newFile) {
    NoteSystemError(engine, TvxFileRole::kNew, errno);
    return TVX_ERR_CREATE_NEW;
  }

  TvxFileInput oldInput(old.file.get(), 0);
  // A large NEW is proven before a byte of it is written: a false claim
  // leaves NEW empty and stamped instead of filling the disk.
  if (TvxProveBeforeWriting(h)) {
    result = TvxProveNew(engine.rebuild, *patch, patchInput, oldInput,
                         old.head, rebuilt);
    if (result != TVX_OK) {
      newFile.reset();
      TvxStampNew(newPath, h);
      return result;
    }
  }
  TvxFileOutput newOutput(newFile.get());
  TvxProgress progress;
  progress.callback = &engine.progress;
  progress.interval = engine.interval;
  result = TvxRebuild(engine.rebuild, *patch, patchInput, oldInput, old.head,
                      newOutput, progress, rebuilt);
  NoteSystemError(engine, TvxFileRole::kOld, oldInput.error());
  NoteSystemError(engine, TvxFileRole::kNew, newOutput.error());

  // The checksum of the bytes written stands for NEW's only when the file
  // surely holds them: a failed flush or close may have lost some.
  errno = 0;
  bool flushed = std::fflush(newFile.get()) == 0;
  if (!flushed) NoteSystemError(engine, TvxFileRole::kNew, errno != 0 ? errno : EIO);
  patchFile.reset();
  old.file.reset();
  errno = 0;
  bool closed = std::fclose(newFile.release()) == 0;
  if (!closed) NoteSystemError(engine, TvxFileRole::kNew, errno != 0 ? errno : EIO);
  if (!flushed || !closed) rebuilt->known = false;
  TvxStampNew(newPath, h);
  return result;
}

}  // namespace

void TvxSetPassword(TvxEngine& engine, const char* text) {
  std::memset(engine.password, 0, sizeof engine.password);
  if (text == nullptr) return;
  // Copy at most 127 characters; the last byte stays the terminator.
  for (size_t i = 0; i + 1 < sizeof engine.password && text[i] != '\0'; ++i)
    engine.password[i] = text[i];
}

void TvxSetProgress(TvxEngine& engine, TvxProgressFn callback,
                    int16_t interval) {
  engine.progress = callback;
  // Widen with the sign: -1 becomes 0xFFFFFFFF. The loop divides by the
  // interval, so 0 is served as 1.
  uint32_t widened = uint32_t(int32_t(interval));
  engine.interval = widened == 0 ? 1 : widened;
}

const char* TvxLastErrorText(const TvxEngine& engine) {
  return TVX_ErrorText(engine.lastError);
}

TvxError TvxApplyFile(TvxEngine& engine, const char* patchPath,
                      const char* oldPath, const char* newPath) {
  // Only the progress callback of a running apply can call in while it
  // runs, and it is refused before anything else is touched.
  if (engine.rebuild.busy) {
    engine.lastError = TVX_ERR_BUSY;
    return TVX_ERR_BUSY;
  }
  engine.lastError = TVX_OK;
  engine.systemError = 0;
  engine.systemErrorFile = TvxFileRole::kNone;
  TvxPatch patch;
  TvxRebuilt rebuilt;
  TvxError result =
      ApplyToNew(engine, patchPath, oldPath, newPath, &patch, &rebuilt);
  // NEW is proven by the checksum of the bytes written to it, or, when the
  // file may not hold them all, by reading it back.
  if (result == TVX_OK &&
      (rebuilt.known ? rebuilt.crc : Crc32File(newPath)) !=
          patch.header.newCrc)
    result = TVX_ERR_NEW_CORRUPT;
  engine.lastError = result;
  return result;
}
