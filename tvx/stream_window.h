// Large read and write windows over the apply's streams, so that the block
// loop serves its small blocks from memory instead of calling the stream
// library for every block.
#ifndef MENDRO_TVX_STREAM_WINDOW_H_
#define MENDRO_TVX_STREAM_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Size of each window; the block loop takes one read window on OLD, one on
// the literal data and one write window on NEW.
constexpr size_t TVX_WINDOW_SIZE = 64 * 1024;

// Reads a file at any offset through a window of its bytes.
class TvxReadWindow {
 public:
  // buffer: capacity bytes owned by the caller, alive as long as this.
  TvxReadWindow(std::FILE* file, unsigned char* buffer, size_t capacity)
      : file_(file), buf_(buffer), cap_(capacity) {}

  // Copy the n bytes of the file at offset pos to dst. False when the file
  // does not hold them all; dst may then be partly written.
  bool Read(uint64_t pos, size_t n, unsigned char* dst) {
    if (pos >= start_ && pos - start_ <= length_ && n <= length_ - (pos - start_)) {
      std::memcpy(dst, buf_ + (pos - start_), n);
      return true;
    }
    return ReadSlow(pos, n, dst);
  }

 private:
  bool ReadSlow(uint64_t pos, size_t n, unsigned char* dst);
  // Load the window with the file's bytes from pos on. False when the file
  // has no byte at pos.
  bool Fill(uint64_t pos);

  std::FILE* file_;
  unsigned char* buf_;
  size_t cap_;
  uint64_t start_ = 0;   // file offset of buf_[0]
  size_t length_ = 0;    // valid bytes in buf_
  uint64_t streamPos_ = UINT64_MAX;  // where the stream stands, if known
};

// Collects NEW's bytes and hands them to the stream in large writes.
class TvxWriteWindow {
 public:
  TvxWriteWindow(std::FILE* file, unsigned char* buffer, size_t capacity)
      : file_(file), buf_(buffer), cap_(capacity) {}

  // Room for n bytes (n <= capacity); they count once Commit(n) is called.
  unsigned char* Reserve(size_t n) {
    if (cap_ - length_ < n) Flush();
    return buf_ + length_;
  }
  void Commit(size_t n) { length_ += n; }

  // Hand the collected bytes to the stream. Write errors are not reported
  // here: the final checksum of NEW catches them.
  void Flush() {
    if (length_ > 0) std::fwrite(buf_, 1, length_, file_);
    length_ = 0;
  }

 private:
  std::FILE* file_;
  unsigned char* buf_;
  size_t cap_;
  size_t length_ = 0;
};

#endif  // MENDRO_TVX_STREAM_WINDOW_H_
