#include "tvx/stream_window.h"

#include <algorithm>

namespace {

// A load after a jump reads this much first: a jump is often followed by
// few blocks, and reading a whole window for each would cost more than the
// jump saves. A load that continues a window reads a whole window.
constexpr size_t kJumpRead = 4096;

}  // namespace

TvxReadWindow::TvxReadWindow(TvxInput* input, unsigned char* buffer,
                             size_t capacity, int slots)
    : input_(input), cap_(capacity), slots_(std::clamp(slots, 1, kMaxSlots)) {
  for (int i = 0; i < slots_; ++i) slot_[i].data = buffer + i * capacity;
}

void TvxReadWindow::PinHead(unsigned char* buffer, size_t length) {
  slot_[slots_].data = buffer;
  slot_[slots_].length = 0;
  headCap_ = length;
}

void TvxReadWindow::KeepHead(unsigned char* bytes, size_t length) {
  PinHead(bytes, length);
  slot_[slots_].start = 0;
  slot_[slots_].length = length;
  headLoaded_ = true;
}

bool TvxReadWindow::Fill(Slot& s, uint64_t pos, size_t want) {
  s.start = pos;
  s.length = input_->ReadAt(pos, s.data, want);
  return s.length > 0;
}

bool TvxReadWindow::Select(uint64_t pos) {
  if (pos < headCap_) {
    Slot& head = slot_[slots_];
    if (!headLoaded_) {
      headLoaded_ = true;
      Fill(head, 0, headCap_);
    }
    if (pos < head.length) {
      current_ = slots_;
      return true;
    }
  }
  int oldest = 0;
  for (int i = 0; i < slots_; ++i) {
    const Slot& s = slot_[i];
    if (pos >= s.start && pos - s.start < s.length) {
      current_ = i;
      slot_[i].lastUse = ++clock_;
      return true;
    }
    if (s.lastUse < slot_[oldest].lastUse) oldest = i;
  }
  // A read that runs on from the current window replaces it (the head
  // stays); any other takes the slot used longest ago.
  const Slot& cur = slot_[current_];
  bool continues = cur.length > 0 && pos == cur.start + cur.length;
  int target = continues && current_ != slots_ ? current_ : oldest;
  current_ = target;
  slot_[target].lastUse = ++clock_;
  return Fill(slot_[target], pos,
              continues ? cap_ : std::min(cap_, kJumpRead));
}

bool TvxReadWindow::ReadSlow(uint64_t pos, size_t n, unsigned char* dst) {
  while (n > 0) {
    if (!Select(pos)) return false;
    const Slot& s = slot_[current_];
    size_t at = size_t(pos - s.start);
    size_t take = std::min(n, s.length - at);
    std::memcpy(dst, s.data + at, take);
    dst += take;
    pos += take;
    n -= take;
  }
  return true;
}
