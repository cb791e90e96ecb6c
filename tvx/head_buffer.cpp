// TVX_ReadHeadBuffer: the header reader for a patch held in memory (a
// resource of the program), with the results of TVX_ReadHead.
#include <cstring>

#include "tvx/format.h"
#include "tvx/header_checks.h"
#include "tvx/tvx.h"

namespace {

// Copy length bytes from *at and terminate them; advances *at.
void TakeString(const unsigned char** at, size_t length, char* out) {
  std::memcpy(out, *at, length);
  out[length] = '\0';
  *at += length;
}

}  // namespace

int16_t TVX_ReadHeadBuffer(const void* data, size_t size, TvxHeadInfo* info) {
  if (data == nullptr || size < TVX_HEADER_SIZE) return TVX_HEAD_BAD_MAGIC;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  TvxHeader h;
  TvxHeaderDecode(bytes, &h);
  if (!TvxMagicMatchesAnyCase(h)) return TVX_HEAD_BAD_MAGIC;

  TvxHeadInfo read = *info;
  size_t n = 0;
  while (n < 4 && h.version[n] != '\0') ++n;
  std::memcpy(read.version, h.version, n);
  read.version[n] = '\0';
  read.oldCrc = h.oldCrc;
  read.newCrc = h.newCrc;
  read.blockSize = h.blockSize;
  read.blockCount = h.blockCount;
  read.hasPassword = h.passwordCrc != 0 ? 1 : 0;
  if (!TvxVersionIsCurrent(h)) {
    *info = read;
    return TVX_HEAD_BAD_VERSION;
  }
  if (h.commentLength > TVX_MAX_COMMENT || TvxControlOffset(h) > size)
    return TVX_HEAD_BAD_MAGIC;
  const unsigned char* at = bytes + TVX_HEADER_SIZE;
  TakeString(&at, h.authorLength, read.author);
  TakeString(&at, h.oldNameLength, read.oldName);
  TakeString(&at, h.newNameLength, read.newName);
  TakeString(&at, h.commentLength, read.comment);
  *info = read;
  return TVX_HEAD_OK;
}
