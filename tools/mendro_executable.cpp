// Telling a mendro by its mark (see mendro_executable.h).
#include "tools/mendro_executable.h"

#include <cstdint>
#include <cstring>

#include "os/resource_format.h"
#include "product/mendro_mark.h"

namespace {

uint64_t Get16(const unsigned char* p) { return uint64_t(p[0]) | uint64_t(p[1]) << 8; }

// True when the size bytes at offset lie inside a file of fileSize bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

bool IsMendroExecutable(const std::vector<unsigned char>& exe) {
  const unsigned char* e = exe.data();
  const uint64_t fileSize = exe.size();
  if (fileSize < 64 || std::memcmp(e, "\x7F" "ELF\x02\x01", 6) != 0) return false;
  // The section headers (e_shoff, e_shentsize, e_shnum) and the one that
  // holds the sections' names (e_shstrndx).
  const uint64_t shoff = RcGet64(e + 0x28);
  const uint64_t shsize = Get16(e + 0x3A), shnum = Get16(e + 0x3C);
  const uint64_t names = Get16(e + 0x3E);
  if (shsize < 0x40 || names >= shnum || !Inside(shoff, shnum * shsize, fileSize))
    return false;
  const unsigned char* nameSection = e + shoff + names * shsize;
  const uint64_t namesAt = RcGet64(nameSection + 0x18);  // sh_offset
  const uint64_t namesSize = RcGet64(nameSection + 0x20);  // sh_size
  if (!Inside(namesAt, namesSize, fileSize)) return false;
  const char wanted[] = MENDRO_MARK_SECTION;
  const char text[] = MENDRO_MARK_TEXT;
  for (uint64_t i = 0; i < shnum; ++i) {
    const unsigned char* sh = e + shoff + i * shsize;
    const uint64_t name = RcGet32(sh);  // sh_name: an offset among the names
    if (name >= namesSize || namesSize - name < sizeof wanted ||
        std::memcmp(e + namesAt + name, wanted, sizeof wanted) != 0)
      continue;
    const uint64_t at = RcGet64(sh + 0x18), size = RcGet64(sh + 0x20);
    return size >= sizeof text - 1 && Inside(at, size, fileSize) &&
           std::memcmp(e + at, text, sizeof text - 1) == 0;
  }
  return false;
}
