#include "tvx/stream_window.h"

#include <algorithm>
#include <climits>

namespace {

// A refill after a jump reads this much first: a jump is often followed by
// few blocks, and reading a whole window for each would cost more than the
// jump saves. A refill that continues the window reads a whole window.
constexpr size_t kJumpRead = 4096;

}  // namespace

bool TvxReadWindow::Fill(uint64_t pos) {
  bool continues = length_ > 0 && pos == start_ + length_;
  size_t want = continues ? cap_ : std::min(cap_, kJumpRead);
  length_ = 0;
  start_ = pos;
  if (pos > uint64_t(LONG_MAX)) return false;
  if (streamPos_ != pos) {
    if (std::fseek(file_, long(pos), SEEK_SET) != 0) {
      streamPos_ = UINT64_MAX;
      return false;
    }
    streamPos_ = pos;
  }
  size_t got = std::fread(buf_, 1, want, file_);
  if (got < want) {
    // End of file or an error: forget the stream position so that the next
    // fill seeks (and so clears the end-of-file state) again.
    std::clearerr(file_);
    streamPos_ = UINT64_MAX;
  } else {
    streamPos_ = pos + got;
  }
  length_ = got;
  return got > 0;
}

bool TvxReadWindow::ReadSlow(uint64_t pos, size_t n, unsigned char* dst) {
  while (n > 0) {
    bool inside = pos >= start_ && pos - start_ < length_;
    if (!inside && !Fill(pos)) return false;
    size_t at = size_t(pos - start_);
    size_t take = std::min(n, length_ - at);
    std::memcpy(dst, buf_ + at, take);
    dst += take;
    pos += take;
    n -= take;
  }
  return true;
}
