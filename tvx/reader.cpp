// TVX_ReadHead: the header and strings of a patch into the caller's record.
#include <cstring>

#include "os/os2.h"
#include "tvx/file_handle.h"
#include "tvx/format.h"
#include "tvx/head_reader.h"
#include "tvx/header_checks.h"
#include "tvx/tvx.h"

namespace {

// Read exactly length bytes at *pos into out (length < size), terminate
// them and move *pos past them. False when the input ends first.
bool ReadString(TvxInput& in, uint64_t* pos, size_t length, char* out) {
  if (in.ReadAt(*pos, out, length) != length) return false;
  out[length] = '\0';
  *pos += length;
  return true;
}

// The four strings, read in file order into a scratch record so that an
// input ending inside them leaves the caller's record as it was.
struct HeadStrings {
  char author[256];
  char oldName[256];
  char newName[256];
  char comment[TVX_MAX_COMMENT + 1];
};

bool ReadStrings(TvxInput& in, const TvxHeader& h, HeadStrings* s) {
  uint64_t pos = TVX_HEADER_SIZE;
  return ReadString(in, &pos, h.authorLength, s->author) &&
         ReadString(in, &pos, h.oldNameLength, s->oldName) &&
         ReadString(in, &pos, h.newNameLength, s->newName) &&
         ReadString(in, &pos, h.commentLength, s->comment);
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
  // Buffered: the header and the strings come in one read of the file.
  TvxFile file(OsFileOpen(path, "rb"));
  if (!file) return TVX_HEAD_NO_FILE;
  TvxFileInput input(file.get(), 0);
  return TvxReadHeadFrom(input, info);
}

int16_t TvxReadHeadFrom(TvxInput& patch, TvxHeadInfo* info) {
  unsigned char raw[TVX_HEADER_SIZE];
  // An input too short to hold a header is not a patch.
  if (patch.ReadAt(0, raw, sizeof raw) != sizeof raw)
    return TVX_HEAD_BAD_MAGIC;
  TvxHeader h;
  TvxHeaderDecode(raw, &h);
  if (!TvxMagicMatchesAnyCase(h)) return TVX_HEAD_BAD_MAGIC;

  if (!TvxVersionIsCurrent(h)) {
    FillNumbers(h, info);
    return TVX_HEAD_BAD_VERSION;
  }
  // A comment that does not fit the record, or strings that the input does
  // not hold, make it no usable patch.
  if (h.commentLength > TVX_MAX_COMMENT) return TVX_HEAD_BAD_MAGIC;
  HeadStrings strings;
  if (!ReadStrings(patch, h, &strings)) return TVX_HEAD_BAD_MAGIC;

  // Each string with its terminator; embedded NUL bytes are kept as read.
  std::memcpy(info->author, strings.author, h.authorLength + 1u);
  std::memcpy(info->oldName, strings.oldName, h.oldNameLength + 1u);
  std::memcpy(info->newName, strings.newName, h.newNameLength + 1u);
  std::memcpy(info->comment, strings.comment, h.commentLength + 1u);
  FillNumbers(h, info);
  return TVX_HEAD_OK;
}
