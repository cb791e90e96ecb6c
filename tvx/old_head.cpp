#include "tvx/old_head.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "os/os2.h"
#include "tvx/crc32.h"
#include "tvx/file_handle.h"
#include "tvx/stream_window.h"

uint32_t TvxChecksumOld(const char* path, uint64_t sizeHint,
                        TvxOldHead* head) {
  head->bytes.reset();
  head->length = 0;
  TvxFile file(OsFileOpen(path, "rb"));
  if (!file) return 0;
  std::setvbuf(file.get(), nullptr, _IONBF, 0);

  size_t want = size_t(std::min<uint64_t>(sizeHint, TVX_OLD_HEAD_BYTES));
  if (want > 0) head->bytes.reset(new (std::nothrow) unsigned char[want]);
  if (!head->bytes) return Crc32Stream(0, file.get());

  head->length = std::fread(head->bytes.get(), 1, want, file.get());
  uint32_t crc = Crc32Buffer(0, head->bytes.get(), head->length);
  // A short read is the end of the file or a read error: either ends the
  // checksum here.
  if (head->length < want) return crc;
  return Crc32Stream(crc, file.get());
}
