#include "tvx/old_head.h"

#include <algorithm>
#include <new>

#include "tvx/crc32.h"
#include "tvx/stream_window.h"

namespace {

// crc continued with the bytes of in from pos to its end, read in large
// pieces.
uint32_t ChecksumRest(uint32_t crc, TvxInput& in, uint64_t pos) {
  size_t capacity;
  unsigned char* buf = Crc32ReadBuffer(&capacity);
  for (size_t got; (got = in.ReadAt(pos, buf, capacity)) > 0; pos += got)
    crc = Crc32Buffer(crc, buf, got);
  return crc;
}

}  // namespace

uint32_t TvxChecksumOld(TvxInput& old, uint64_t sizeHint, TvxOldHead* head) {
  head->bytes.reset();
  head->length = 0;
  size_t want = size_t(std::min<uint64_t>(sizeHint, TVX_OLD_HEAD_BYTES));
  if (want > 0) head->bytes.reset(new (std::nothrow) unsigned char[want]);
  if (!head->bytes) return ChecksumRest(0, old, 0);

  head->length = old.ReadAt(0, head->bytes.get(), want);
  uint32_t crc = Crc32Buffer(0, head->bytes.get(), head->length);
  // A short read is the end of the input or a read error: either ends the
  // checksum here.
  if (head->length < want) return crc;
  return ChecksumRest(crc, old, want);
}
