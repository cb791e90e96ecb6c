// tvx apply: builds NEW from OLD and a patch, through the engine's core.
// NEW is written beside its place and put there only once it is proven
// (see staged_output.h): an existing NEW is never touched by a failure.
// Every refusal comes in the engine's order and with its text.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/staged_output.h"
#include "tools/tvx_common.h"
#include "tvx/crc32.h"

namespace tvx_tool {

namespace {

// The checksum of the file at NEW's place, read as the engine reads it
// (0 when it cannot be read, with the system's reason in *reason).
uint32_t ChecksumOfExistingNew(const NamedFile& newFile, std::string* reason) {
  if (!newFile.exists) return 0;
  errno = 0;
  TvxFile f = TvxOpenUnbuffered(newFile.name, "rb");
  if (!f) {
    *reason = SystemReason(errno);
    return 0;
  }
  return Crc32Stream(0, f.get());
}

// NEW at its place carries the patch's checksum: it must be the whole NEW.
int AlreadyPatched(const NamedFile& newFile, const TvxHeader& h,
                   Verbosity verbosity) {
  if (newFile.st.st_size != h.newSize)
    return Fail(newFile.name, TVX_ErrorText(TVX_ERR_NEW_CORRUPT),
                "it has NEW's checksum, but " +
                    SizeMismatch(newFile.st.st_size, h.newSize));
  if (verbosity != Verbosity::kQuiet)
    std::printf("%s\n", TVX_ErrorText(TVX_ERR_ALREADY_PATCHED));
  return TOOL_EXIT_OK;
}

// The progress line of the rebuild under way: the core's callback takes no
// arguments.
ProgressLine* gProgress = nullptr;
uint64_t gBlocksDone = 0;
uint32_t gInterval = 1;

void AdvanceProgress() {
  gBlocksDone += gInterval;
  gProgress->Advance(gBlocksDone);
}

}  // namespace

int Apply(int argc, char** argv) {
  EngineCommand command;
  int status = 0;
  if (!ScanEngineCommand(argc, argv, 3, "apply needs PATCH, OLD and NEW", true,
                         &command, &status))
    return status;
  const NamedFile& patchFile = command.files[0];
  const NamedFile& oldFile = command.files[1];
  const NamedFile& newFile = command.files[2];
  const std::string& password = command.password;
  // A missing NEW is built.
  if (!Usable(newFile, TVX_ErrorText(TVX_ERR_CREATE_NEW), true))
    return TOOL_EXIT_FAILED;
  if (SameFile(newFile, oldFile))
    return Fail(newFile.name, TVX_ErrorText(TVX_ERR_SAME_FILE));
  if (SameFile(newFile, patchFile))
    return Fail(newFile.name, "NEW and PATCH can't be the same file!");

  OpenedPatch patch;
  if (!OpenPatchFile(patchFile.name, password, &patch)) return TOOL_EXIT_FAILED;
  const TvxHeader& h = patch.patch.header;

  // A missing NEW is built; an empty patch's NEW (checksum 0) included.
  std::string newReason;
  if (newFile.exists && ChecksumOfExistingNew(newFile, &newReason) == h.newCrc)
    return AlreadyPatched(newFile, h, command.verbosity);
  // Refused before OLD is read: nothing of the run is worth more than the
  // file already there.
  if (newFile.exists && !command.force) return RefuseExisting(newFile);
  TvxOldFile old;
  TvxError result = TvxOpenOldFile(oldFile.name, patch.patch, &old);
  if (result != TVX_OK) return FailOld(oldFile.name, patch, result, old);
  if (TvxSamePathText(oldFile.name, newFile.name))
    return Fail(newFile.name, TVX_ErrorText(TVX_ERR_SAME_FILE), newReason);

  TvxFileInput patchInput(patch.file.get());
  TvxFileInput oldInput(old.file.get(), 0);
  TvxRebuildContext context;
  TvxRebuilt rebuilt;
  // A large NEW is proven before its stage takes a byte of disk.
  if (TvxProveBeforeWriting(h)) {
    result = TvxProveNew(context, patch.patch, patchInput, oldInput, old.head,
                         &rebuilt);
    if (result == TVX_ERR_NEW_CORRUPT)
      return FailBlocks(patchFile.name, patch, rebuilt);
    if (result != TVX_OK) return Fail(patchFile.name, TVX_ErrorText(result));
  }

  const char* createText = TVX_ErrorText(TVX_ERR_CREATE_NEW);
  std::string reason;
  StagedOutput out("tvx");
  if (!HostLetsWrite(newFile, &reason) || !out.Create(newFile, &reason))
    return Fail(newFile.name, createText, reason);
  errno = 0;
  TvxFile stage = TvxOpenUnbuffered(out.path().c_str(), "wb");
  if (!stage) return Fail(newFile.name, createText, SystemReason(errno));

  TvxFileOutput newOutput(stage.get());
  ProgressLine line(newFile.name, h.blockCount, h.newSize, command.verbosity);
  static const TvxProgressFn kAdvance = AdvanceProgress;
  TvxProgress progress;
  if (line.shown()) {
    gProgress = &line;
    gInterval = h.blockCount / 200 + 1;
    progress.callback = &kAdvance;
    progress.interval = gInterval;
  }
  result = TvxRebuild(context, patch.patch, patchInput, oldInput, old.head,
                      newOutput, progress, &rebuilt);
  line.Done();
  gProgress = nullptr;
  // A read or a write that the system refused is the reason, beside the
  // engine's text for what it made of the file: a full disk is a full
  // disk, not a NEW of wrong blocks.
  if (const int error = newOutput.error())
    return Fail(newFile.name, TVX_ErrorText(TVX_ERR_NEW_CORRUPT), SystemReason(error));
  if (const int error = patchInput.error())
    return Fail(patchFile.name, TVX_ErrorText(result != TVX_OK ? result : TVX_ERR_NEW_CORRUPT),
                SystemReason(error));
  if (const int error = oldInput.error())
    return Fail(oldFile.name, TVX_ErrorText(result != TVX_OK ? result : TVX_ERR_NEW_CORRUPT),
                SystemReason(error));
  if (result != TVX_OK) return FailRebuild(patchFile.name, patch, result);
  errno = 0;
  bool flushed = std::fflush(stage.get()) == 0;
  int stageError = flushed ? 0 : errno;
  errno = 0;
  bool closed = std::fclose(stage.release()) == 0;
  if (!closed && stageError == 0) stageError = errno;
  if (stageError != 0)
    return Fail(newFile.name, TVX_ErrorText(TVX_ERR_NEW_CORRUPT), SystemReason(stageError));
  // OLD matched: blocks that make another NEW are the patch's fault.
  if (rebuilt.known &&
      (rebuilt.crc != h.newCrc || rebuilt.size != h.newSize))
    return FailBlocks(patchFile.name, patch, rebuilt);
  // Proven by the bytes written, or read back when they may be lost: a NEW
  // that differs from what was handed to it is NEW's own fault.
  uint32_t crc = flushed && closed && rebuilt.known
                     ? rebuilt.crc
                     : Crc32File(out.path().c_str());
  if (crc != h.newCrc) {
    const std::string cut = CutShortDetail(patchFile.name, h, patch.patch.key);
    if (!cut.empty())
      return Fail(patchFile.name, TVX_ErrorText(TVX_ERR_BAD_PATCH), cut);
    return Fail(newFile.name, TVX_ErrorText(TVX_ERR_NEW_CORRUPT), newReason);
  }
  TvxStampNew(out.path().c_str(), h);

  struct stat st;
  long long size = stat(out.path().c_str(), &st) == 0 ? st.st_size : -1;
  if (size != h.newSize)
    return Fail(newFile.name, TVX_ErrorText(TVX_ERR_NEW_CORRUPT),
                SizeMismatch(size, h.newSize));
  if (!out.Commit(&reason)) return Fail(newFile.name, createText, reason);
  if (command.verbosity == Verbosity::kVerbose)
    std::printf("%s: %lld bytes, CRC-32 %08lX, from %s and %s\n",
                newFile.name, size, static_cast<unsigned long>(h.newCrc),
                oldFile.name, patchFile.name);
  return TOOL_EXIT_OK;
}

}  // namespace tvx_tool
