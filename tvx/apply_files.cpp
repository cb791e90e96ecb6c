/*
 * Looks OLD up, checks it through one stream and opens a second for the block loop, leaving
 * failure details in the caller's TvxOldFile; separate helpers compare path texts and stamp NEW.
 */
#include "tvx/apply_files.h"

#include <cerrno>
#include <cstdio>

TvxFile TvxOpenUnbuffered(const char* path, const char* mode) {
  TvxFile f(OsFileOpen(path, mode));
  if (f) std::setvbuf(f.get(), nullptr, _IONBF, 0);
  return f;
}

namespace {

// A stream on OLD that records why it could not be opened.
TvxFile OpenOld(const char* path, TvxOldFile* old) {
  // Cleared so that a failed open cannot record an errno left by an earlier call.
  errno = 0;
  TvxFile f = TvxOpenUnbuffered(path, "rb");
  if (!f) old->openError = errno;
  return f;
}

}  // namespace

TvxError TvxOpenOldFile(const char* oldPath, const TvxPatch& patch,
                        TvxOldFile* old) {
  FILESTATUS3 status;
  old->lookUpResult =
      DosQueryPathInfo(oldPath, FIL_STANDARD, &status, sizeof status);
  if (old->lookUpResult != NO_ERROR) return TVX_ERR_OPEN_OLD;
  {
    TvxFile file = OpenOld(oldPath, old);
    TvxMemoryInput none(nullptr, 0);
    TvxFileInput input(file.get(), 0);
    // An unopenable OLD is checked as empty input; if the patch expects checksum 0, the second
    // open decides.
    TvxInput& bytes = file ? static_cast<TvxInput&>(input) : none;
    TvxError result = TvxCheckOld(patch, bytes, status.cbFile, &old->head);
    if (result != TVX_OK) return result;
  }
  old->file = OpenOld(oldPath, old);
  return old->file ? TVX_OK : TVX_ERR_OPEN_OLD;
}

bool TvxSamePathText(const char* a, const char* b) {
  auto lower = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  };
  for (;; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
    // Reached only on equal characters, so both texts end here; "ab" and "abc" already differed
    // above.
    if (*a == '\0') return true;
  }
}

void TvxStampNew(const char* path, const TvxHeader& h) {
  // Through int32_t, 0x80000000 stays negative even where long has 64 bits.
  long writeTime = long(int32_t(h.newWriteTime));
  long accessTime = long(int32_t(h.newAccessTime));
  if (writeTime < 0) return;
  if (accessTime < 0) accessTime = writeTime;
  OsUtime(path, accessTime, writeTime);
}
