// The checksum of a file named by an OS/2 or host path. Apart from the
// rest of the checksum: it alone opens through the host layer, and a
// program that only checksums bytes (rcbind) links none of it.
#include <cstdio>
#include <memory>

#include "os/os2.h"
#include "tvx/crc32.h"

uint32_t Crc32File(const char* path) {
  std::FILE* f = OsFileOpen(path, "rb");
  if (!f) return 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
  std::setvbuf(f, nullptr, _IONBF, 0);
  return Crc32Stream(0, f);
}
