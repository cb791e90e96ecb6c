// The byte streams the applier's core works on: an input read at any
// offset (OLD, the patch) and an output written in order (NEW). The core
// never opens, names, flushes or stamps a file; whoever hands it the
// streams owns them and decides what a file behind them is.
#ifndef MENDRO_TVX_STREAMS_H_
#define MENDRO_TVX_STREAMS_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class TvxInput {
 public:
  virtual ~TvxInput() = default;
  // Copy up to n bytes from offset pos to dst and return how many were
  // copied: fewer than n only where the input ends or a read fails.
  virtual size_t ReadAt(uint64_t pos, void* dst, size_t n) = 0;
  // The input's size in bytes, or -1 when it cannot tell.
  virtual int64_t Size() = 0;
};

class TvxOutput {
 public:
  virtual ~TvxOutput() = default;
  // Append the n bytes at data. False when they were not all taken; the
  // output may then hold some of them.
  virtual bool Write(const void* data, size_t n) = 0;
};

// An input over a stream opened for binary reading, best unbuffered (the
// core reads in large pieces of its own). The stream stays the caller's.
// A read that continues the last one does not seek. at: where the stream
// stands, when known (0 for one just opened).
class TvxFileInput : public TvxInput {
 public:
  explicit TvxFileInput(std::FILE* file, uint64_t at = UINT64_MAX)
      : file_(file), pos_(at) {}
  size_t ReadAt(uint64_t pos, void* dst, size_t n) override;
  int64_t Size() override;
  // The C library's errno of the first read or seek that failed, 0 when
  // none did: the system's reason behind a patch or OLD that reads short.
  int error() const { return error_; }

 private:
  std::FILE* file_;
  uint64_t pos_;  // where the stream stands; UINT64_MAX: not known
  int error_ = 0;
};

// An output that hands its bytes to a stream opened for binary writing.
// The stream stays the caller's, who flushes and closes it.
class TvxFileOutput : public TvxOutput {
 public:
  explicit TvxFileOutput(std::FILE* file) : file_(file) {}
  bool Write(const void* data, size_t n) override {
    if (std::fwrite(data, 1, n, file_) == n) return true;
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    return false;
  }
  // The C library's errno of the first write that failed, 0 when none did
  // (a full disk: ENOSPC).
  int error() const { return error_; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

// An input over size bytes at data, owned by the caller and alive as long
// as this.
class TvxMemoryInput : public TvxInput {
 public:
  TvxMemoryInput(const void* data, size_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  size_t ReadAt(uint64_t pos, void* dst, size_t n) override;
  int64_t Size() override { return int64_t(size_); }

 private:
  const unsigned char* data_;
  size_t size_;
};

// An output that collects its bytes in memory.
class TvxStringOutput : public TvxOutput {
 public:
  bool Write(const void* data, size_t n) override {
    bytes.append(static_cast<const char*>(data), n);
    return true;
  }
  std::string bytes;
};

#endif  // MENDRO_TVX_STREAMS_H_
