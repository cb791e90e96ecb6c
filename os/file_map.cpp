/*
 * Owns a read-only private mapping of a file's first bytes; a move leaves the source at null and
 * zero, so a single object unmaps the range.
 */
#include "os/file_map.h"

#include <sys/mman.h>

#include <utility>

OsFileMap::~OsFileMap() { Unmap(); }

OsFileMap::OsFileMap(OsFileMap&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

OsFileMap& OsFileMap::operator=(OsFileMap&& other) noexcept {
  if (this != &other) {
    // Without this the range held so far would leak once its address is overwritten.
    Unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool OsFileMap::Map(std::FILE* file, size_t size) {
  Unmap();
  int fd = file != nullptr ? fileno(file) : -1;
  // An in-memory stream has no descriptor, and mmap refuses a length of zero.
  if (fd < 0 || size == 0) return false;
  // The caller reads it all: its pages are mapped in one go rather than
  // one fault at a time.
  int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* p = mmap(nullptr, size, PROT_READ, flags, fd, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<const unsigned char*>(p);
  size_ = size;
  return true;
}

void OsFileMap::Unmap() {
  if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}
