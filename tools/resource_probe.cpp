// Test helper: reports what the resource calls give for the running
// executable, so that tests can bind resources into a copy of it and look.
//
//   resource_probe OUTDIR TYPE ID...
//
// Prints one line per id:
//   ID query=RC size=N get=RC free=RC again=RC
// (size only when the query succeeded; free and again only when the get
// did: again is a second DosFreeResource of the same address). The bytes a
// successful get returned are written to OUTDIR/ID.bin.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/os2.h"
#include "os/own_module.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: resource_probe OUTDIR TYPE ID...\n");
    return 2;
  }
  const std::string outDir = argv[1];
  const ULONG type = std::strtoul(argv[2], nullptr, 10);
  for (int i = 3; i < argc; ++i) {
    const ULONG id = std::strtoul(argv[i], nullptr, 10);
    ULONG size = 0;
    const APIRET query = DosQueryResourceSize(OS2_EXE_MODULE, type, id, &size);
    std::printf("%lu query=%lu", static_cast<unsigned long>(id),
                static_cast<unsigned long>(query));
    if (query == NO_ERROR)
      std::printf(" size=%lu", static_cast<unsigned long>(size));
    PVOID data = nullptr;
    const APIRET get = DosGetResource(OS2_EXE_MODULE, type, id, &data);
    std::printf(" get=%lu", static_cast<unsigned long>(get));
    if (get == NO_ERROR) {
      const std::string path = outDir + "/" + argv[i] + ".bin";
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (f != nullptr) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
      }
      std::printf(" free=%lu", static_cast<unsigned long>(DosFreeResource(data)));
      std::printf(" again=%lu", static_cast<unsigned long>(DosFreeResource(data)));
    }
    std::printf("\n");
  }
  return 0;
}
