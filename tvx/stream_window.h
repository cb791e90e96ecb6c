// Large read and write windows over the apply's inputs and output, so that
// the block loop serves its small blocks from memory instead of calling
// them for every block.
#ifndef MENDRO_TVX_STREAM_WINDOW_H_
#define MENDRO_TVX_STREAM_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tvx/crc32.h"
#include "tvx/format.h"
#include "tvx/streams.h"

// Size of each window. The block loop takes TVX_OLD_WINDOWS read windows on
// OLD, one on the literal data and one write window on NEW, in one
// allocation per apply.
constexpr size_t TVX_WINDOW_SIZE = 64 * 1024;
constexpr int TVX_OLD_WINDOWS = 4;
constexpr size_t TVX_WINDOWS_BYTES = (TVX_OLD_WINDOWS + 2) * TVX_WINDOW_SIZE;
// The part of OLD that the block loop keeps whole in memory: every offset a
// jump can reach (16 MiB), and a window beyond for the blocks that start
// below the limit and run on past it.
constexpr size_t TVX_OLD_HEAD_BYTES = TVX_JUMP_REACH + TVX_WINDOW_SIZE;

// Reads an input at any offset through a few windows of its bytes. A jump
// away and back (a moved section) finds its earlier window still loaded.
// A pinned head keeps the input's first bytes for the whole read, so that
// jumps among them cost no reads at all.
class TvxReadWindow {
 public:
  static constexpr int kMaxSlots = 4;

  // buffer: slots * capacity bytes owned by the caller, alive as long as
  // this; slots 1 to kMaxSlots.
  TvxReadWindow(TvxInput* input, unsigned char* buffer, size_t capacity,
                int slots = 1);

  // Keep the input's first length bytes in buffer (owned by the caller,
  // alive as long as this) from the first read that needs one of them on;
  // they are read from the input then, in one piece. Call before any read.
  void PinHead(unsigned char* buffer, size_t length);

  // Serve the input's first length bytes from bytes (owned by the caller,
  // alive as long as this), which already hold them: the input is not read
  // for them. Call before any read.
  void KeepHead(unsigned char* bytes, size_t length);

  // Copy the n bytes of the input at offset pos to dst. False when the
  // input does not hold them all; dst may then be partly written. Reading no
  // bytes succeeds at any offset.
  bool Read(uint64_t pos, size_t n, unsigned char* dst) {
    const Slot& s = slot_[current_];
    if (pos >= s.start && pos - s.start <= s.length &&
        n <= s.length - (pos - s.start)) {
      std::memcpy(dst, s.data + (pos - s.start), n);
      return true;
    }
    return ReadSlow(pos, n, dst);
  }

 private:
  struct Slot {
    unsigned char* data = nullptr;
    uint64_t start = 0;     // input offset of data[0]
    size_t length = 0;      // valid bytes at data
    uint64_t lastUse = 0;
  };

  bool ReadSlow(uint64_t pos, size_t n, unsigned char* dst);
  // Make current the slot that holds the byte at pos, loading one if none
  // does. False when the input has no byte at pos.
  bool Select(uint64_t pos);
  // Load up to want bytes from pos into s.
  bool Fill(Slot& s, uint64_t pos, size_t want);

  TvxInput* input_;
  size_t cap_;
  int slots_;
  // The windows, then the pinned head at index slots_ when there is one.
  Slot slot_[kMaxSlots + 1];
  size_t headCap_ = 0;  // bytes the head can hold; 0: no head
  bool headLoaded_ = false;
  int current_ = 0;
  uint64_t clock_ = 0;
};

// Collects NEW's bytes and hands them to the output in large writes, and
// checksums them as they go: written in order by this window alone, the
// output then holds exactly the bytes taken, and their checksum is its.
class TvxWriteWindow {
 public:
  TvxWriteWindow(TvxOutput* output, unsigned char* buffer, size_t capacity)
      : output_(output), buf_(buffer), cap_(capacity) {}

  // Room for n bytes (n <= capacity); they count once Commit(n) is called.
  unsigned char* Reserve(size_t n) {
    if (cap_ - length_ < n) Flush();
    return buf_ + length_;
  }
  void Commit(size_t n) { length_ += n; }

  // Hand the collected bytes to the output. A failed write is not reported
  // here; it makes AllTaken() false, and the output's checksum is then
  // unknown: the caller proves NEW from what the output holds.
  void Flush() {
    if (length_ > 0) {
      crc_ = Crc32Buffer(crc_, buf_, length_);
      if (!output_->Write(buf_, length_)) allTaken_ = false;
    }
    length_ = 0;
  }

  // True while the output has taken every byte handed to it.
  bool AllTaken() const { return allTaken_; }
  // CRC-32 of the bytes handed to the output so far, in order; the
  // output's only while AllTaken().
  uint32_t Checksum() const { return crc_; }

 private:
  TvxOutput* output_;
  unsigned char* buf_;
  size_t cap_;
  size_t length_ = 0;
  uint32_t crc_ = 0;
  bool allTaken_ = true;
};

#endif  // MENDRO_TVX_STREAM_WINDOW_H_
