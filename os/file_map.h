// A whole file mapped read-only into memory: its bytes without copying
// them, read from the system's cache as they are touched.
#ifndef MENDRO_OS_FILE_MAP_H_
#define MENDRO_OS_FILE_MAP_H_

#include <cstddef>
#include <cstdio>

class OsFileMap {
 public:
  OsFileMap() = default;
  ~OsFileMap();
  OsFileMap(const OsFileMap&) = delete;
  OsFileMap& operator=(const OsFileMap&) = delete;
  OsFileMap(OsFileMap&& other) noexcept;
  OsFileMap& operator=(OsFileMap&& other) noexcept;

  // Map the first size bytes of the file open as file (size > 0). False,
  // with nothing mapped, where the file or the system allows no mapping;
  // the caller then reads the file instead. The mapping outlives the
  // stream. A file cut shorter while mapped must not be read past its new
  // end: the system ends the process for that.
  bool Map(std::FILE* file, size_t size);

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Unmap();
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

#endif  // MENDRO_OS_FILE_MAP_H_
