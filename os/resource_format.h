// How resources are bound into an executable on the host. rcbind writes
// this layout; the resource calls of os/ read it.
//
// The binding is appended to the executable file:
//
//   [executable as linked][header][directory][resource data ...]
//
// header     RC_HEADER_SIZE bytes: RC_BINDING_MAGIC, the number of
//            directory entries (u32), 0 (u32), and the checksum of the
//            header's first 16 bytes followed by the whole directory (u64).
// directory  one RC_ENTRY_SIZE entry per resource: type (u32), id (u32),
//            offset of the data from the start of the header (u64), size
//            (u64), checksum of the data (u64).
//
// Where the binding starts is written into the executable itself: the
// resource layer carries an anchor, RC_ANCHOR_SIZE bytes in its read-only
// data that begin with a magic, and rcbind fills in the
// binding's file offset and size (u64 each) and their checksum (u64). The
// program reads its anchor from memory, so it knows whether it was bound and
// how long the file must be: a cut or stripped executable is recognised as
// damaged instead of passing for one that never had resources.
//
// All integers are little-endian. Checksums are 64-bit FNV-1a.
#ifndef MENDRO_OS_RESOURCE_FORMAT_H_
#define MENDRO_OS_RESOURCE_FORMAT_H_

#include <cstddef>
#include <cstdint>

// The anchor's 16-byte magic is RC_ANCHOR_MAGIC_STEM followed by
// RC_ANCHOR_MAGIC_LAST. The whole magic is spelled out only where the anchor
// is defined, so that it occurs once in a bound program and rcbind, which
// assembles it at run time, carries none of its own.
#define RC_ANCHOR_MAGIC_STEM "\x7FMendroRcAnchor"
#define RC_ANCHOR_MAGIC_LAST '\x01'
constexpr size_t RC_ANCHOR_MAGIC_SIZE = 16;
constexpr size_t RC_ANCHOR_SIZE = 40;  // magic, offset, size, checksum

constexpr char RC_BINDING_MAGIC[8] = {'M', 'N', 'D', 'R', 'R', 'S', 'C', '1'};
constexpr size_t RC_HEADER_SIZE = 24;
constexpr size_t RC_ENTRY_SIZE = 32;

// Offsets inside the anchor, the header and a directory entry.
constexpr size_t RC_ANCHOR_OFS_OFFSET = 16;
constexpr size_t RC_ANCHOR_OFS_SIZE = 24;
constexpr size_t RC_ANCHOR_OFS_CHECK = 32;
constexpr size_t RC_HEADER_OFS_COUNT = 8;
constexpr size_t RC_HEADER_OFS_CHECK = 16;
constexpr size_t RC_ENTRY_OFS_TYPE = 0;
constexpr size_t RC_ENTRY_OFS_ID = 4;
constexpr size_t RC_ENTRY_OFS_OFFSET = 8;
constexpr size_t RC_ENTRY_OFS_SIZE = 16;
constexpr size_t RC_ENTRY_OFS_CHECK = 24;

constexpr uint64_t RC_CHECK_START = 0xcbf29ce484222325ull;

// Return check continued with size bytes at data (64-bit FNV-1a; start
// with RC_CHECK_START).
inline uint64_t RcChecksum(uint64_t check, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    check ^= p[i];
    check *= 0x100000001b3ull;
  }
  return check;
}

inline void RcPut32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void RcPut64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint32_t RcGet32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline uint64_t RcGet64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The checksum that an anchor carries for its offset and size.
inline uint64_t RcAnchorCheck(uint64_t offset, uint64_t size) {
  unsigned char raw[16];
  RcPut64(raw, offset);
  RcPut64(raw + 8, size);
  return RcChecksum(RC_CHECK_START, raw, sizeof raw);
}

// The checksum that a header carries: its first 16 bytes, then the
// directory.
inline uint64_t RcHeaderCheck(const unsigned char* header,
                              const unsigned char* directory,
                              size_t directorySize) {
  uint64_t check = RcChecksum(RC_CHECK_START, header, RC_HEADER_OFS_CHECK);
  return RcChecksum(check, directory, directorySize);
}

// The bounds a reader proves before it trusts what the anchor and the
// directory say, so that no offset or size from the file reaches past the
// binding or the file (fileSize: the whole file's size).

// A binding of `size` bytes at `offset` holds at least its header, and the
// header lies in the file.
inline bool RcHeaderFits(uint64_t offset, uint64_t size, uint64_t fileSize) {
  return offset <= fileSize && size >= RC_HEADER_SIZE &&
         RC_HEADER_SIZE <= fileSize - offset;
}

// A directory of `count` entries fits both the binding and the file; on
// success *dirSize is its size in bytes. Call after RcHeaderFits.
inline bool RcDirectoryFits(uint64_t count, uint64_t offset, uint64_t size,
                            uint64_t fileSize, uint64_t* dirSize) {
  *dirSize = count * RC_ENTRY_SIZE;
  const uint64_t room = fileSize - offset - RC_HEADER_SIZE;
  return *dirSize <= size - RC_HEADER_SIZE && *dirSize <= room;
}

// A resource's data, `dataSize` bytes at `dataOffset` in the binding, lie
// inside the binding and inside the file; a cut file loses the resources
// at its end, not the others.
inline bool RcDataInside(uint64_t dataOffset, uint64_t dataSize,
                         uint64_t offset, uint64_t size, uint64_t fileSize) {
  const uint64_t inFile = fileSize - offset;
  return dataOffset <= size && dataSize <= size - dataOffset &&
         dataOffset <= inFile && dataSize <= inFile - dataOffset;
}

#endif  // MENDRO_OS_RESOURCE_FORMAT_H_
