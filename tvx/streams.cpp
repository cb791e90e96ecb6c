#include "tvx/streams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

size_t TvxFileInput::ReadAt(uint64_t pos, void* dst, size_t n) {
  if (n == 0) return 0;
  if (pos > uint64_t(LONG_MAX)) return 0;
  errno = 0;
  if (pos_ != pos && std::fseek(file_, long(pos), SEEK_SET) != 0) {
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    pos_ = UINT64_MAX;
    return 0;
  }
  size_t got = std::fread(dst, 1, n, file_);
  if (got < n) {
    if (std::ferror(file_) && error_ == 0) error_ = errno != 0 ? errno : EIO;
    // End of file or an error: forget the position so that the next read
    // seeks, which also clears the end-of-file state.
    std::clearerr(file_);
    pos_ = UINT64_MAX;
  } else {
    pos_ = pos + got;
  }
  return got;
}

int64_t TvxFileInput::Size() {
  pos_ = UINT64_MAX;
  if (std::fseek(file_, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(file_);
  return size < 0 ? -1 : int64_t(size);
}

size_t TvxMemoryInput::ReadAt(uint64_t pos, void* dst, size_t n) {
  if (pos >= size_) return 0;
  size_t take = std::min<uint64_t>(n, size_ - pos);
  std::memcpy(dst, data_ + pos, take);
  return take;
}
