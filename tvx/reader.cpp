// TVX_ReadHead: the header and strings of a patch into the caller's record.
#include <cstring>

#include "os/os2.h"
#include "tvx/file_handle.h"
#include "tvx/format.h"
#include "tvx/header_checks.h"
#include "tvx/tvx.h"

namespace {

// Read exactly length bytes into out (length < size) and terminate them.
// False when the file ends first.
bool ReadString(std::FILE* f, size_t length, char* out) {
  if (length > 0 && std::fread(out, 1, length, f) != length) return false;
  out[length] = '\0';
  return true;
}

// The four strings, read in file order into a scratch record so that a
// file ending inside them leaves the caller's record as it was.
struct HeadStrings {
  char author[256];
  char oldName[256];
  char newName[256];
  char comment[TVX_MAX_COMMENT + 1];
};

bool ReadStrings(std::FILE* f, const TvxHeader& h, HeadStrings* s) {
  return ReadString(f, h.authorLength, s->author) &&
         ReadString(f, h.oldNameLength, s->oldName) &&
         ReadString(f, h.newNameLength, s->newName) &&
         ReadString(f, h.commentLength, s->comment);
}

void FillNumbers(const TvxHeader& h, TvxHeadInfo* info) {
  // The version text, cut to 4 characters.
  size_t n = 0;
  while (n < 4 && h.version[n] != '\0') ++n;
  std::memcpy(info->version, h.version, n);
  info->version[n] = '\0';
  info->oldCrc = h.oldCrc;
  info->newCrc = h.newCrc;
  info->blockSize = h.blockSize;
  info->blockCount = h.blockCount;
  info->hasPassword = h.passwordCrc != 0 ? 1 : 0;
}

}  // namespace

int16_t TVX_ReadHead(const char* path, TvxHeadInfo* info) {
  TvxFile file(OsFileOpen(path, "rb"));
  if (!file) return TVX_HEAD_NO_FILE;

  unsigned char raw[TVX_HEADER_SIZE];
  // A file too short to hold a header is not a patch.
  if (std::fread(raw, 1, sizeof raw, file.get()) != sizeof raw)
    return TVX_HEAD_BAD_MAGIC;
  TvxHeader h;
  TvxHeaderDecode(raw, &h);
  if (!TvxMagicMatchesAnyCase(h)) return TVX_HEAD_BAD_MAGIC;

  if (!TvxVersionIsCurrent(h)) {
    FillNumbers(h, info);
    return TVX_HEAD_BAD_VERSION;
  }
  // A comment that does not fit the record, or strings that the file does
  // not hold, make the file no usable patch.
  if (h.commentLength > TVX_MAX_COMMENT) return TVX_HEAD_BAD_MAGIC;
  HeadStrings strings;
  if (!ReadStrings(file.get(), h, &strings)) return TVX_HEAD_BAD_MAGIC;

  // Each string with its terminator; embedded NUL bytes are kept as read.
  std::memcpy(info->author, strings.author, h.authorLength + 1u);
  std::memcpy(info->oldName, strings.oldName, h.oldNameLength + 1u);
  std::memcpy(info->newName, strings.newName, h.newNameLength + 1u);
  std::memcpy(info->comment, strings.comment, h.commentLength + 1u);
  FillNumbers(h, info);
  return TVX_HEAD_OK;
}
