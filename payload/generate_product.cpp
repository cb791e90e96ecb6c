// generate_product: writes the sample Lumenar product in two revisions,
//
//   OUTDIR/installed/  the installed product: the product files and the
//                      command scripts in their installed texts, taken
//                      from SCRIPTS_DIR;
//   OUTDIR/level2/     the product files of the new update level.
//
// The rows and their recipes are those of product/managed_files.def; a
// file that the new level leaves alone is the same in both. The output is
// the same on every run and every host, time stamps included.
//
// Usage: generate_product OUTDIR SCRIPTS_DIR
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "payload/sample_module.h"
#include "tools/exit_status.h"

namespace {

// One product file: its sizes in the installed revision and in level 2.
struct ProductFile {
  const char* fileName;
  uint32_t installedSize;
  uint32_t level2Size;
  bool changes;  // level 2 brings a new revision (and a patch)
};

// The product's files, from the update's file table. The level-2 sizes give
// the patches (4-byte blocks) their block counts: 670,243 bytes 167,562
// blocks; 269,249 to 269,252 bytes 67,314; 6,913 to 6,916 bytes 1,730; 30
// and 32 bytes 9.
const ProductFile PRODUCT[] = {
#define PRODUCT_FILE(resourceId, fileName, installedSize, newSize, changes) \
  {fileName, installedSize, newSize, changes},
#include "product/managed_files.def"
};

// Below this size a module is a stub of a few bytes.
constexpr uint32_t TINY_MODULE = 64;

const char* const SCRIPTS[] = {
#define PRODUCT_SCRIPT(resourceId, fileName) fileName,
#include "product/managed_files.def"
};
// Release dates of the two revisions, UTC.
std::time_t ReleaseTime(int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  return timegm(&tm);
}

bool WriteFile(const std::string& path, const Bytes& bytes, std::time_t stamp) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "generate_product: cannot create %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "generate_product: cannot write %s\n", path.c_str());
    return false;
  }
  struct utimbuf times;
  times.actime = stamp;
  times.modtime = stamp;
  return utime(path.c_str(), &times) == 0;
}

bool ReadFile(const std::string& path, Bytes* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "generate_product: cannot open %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  bytes->clear();
  unsigned char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes->insert(bytes->end(), buffer, buffer + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "generate_product: cannot create %s: %s\n", path.c_str(),
               std::strerror(errno));
  return false;
}

// Both revisions of one product file.
bool MakeRevisions(const ProductFile& file, uint64_t seed, Bytes* installed,
                   Bytes* level2) {
  std::string name = file.fileName;
  const bool program = name.substr(name.size() - 4) == ".EXE";
  name = name.substr(0, name.find('.'));
  if (file.installedSize < TINY_MODULE) {
    *installed = TinyModule(name, 1, file.installedSize);
    *level2 = TinyModule(name, 2, file.level2Size);
  } else {
    SampleModule module = MakeSampleModule(name, program, file.installedSize, seed);
    *installed = LayOutModule(&module, file.installedSize);
    if (file.changes) {
      SampleModule next = NextRelease(module, file.level2Size, seed ^ 0x5A5A5A5Aull);
      *level2 = LayOutModule(&next, file.level2Size);
    } else {
      *level2 = *installed;
    }
  }
  if (installed->size() != file.installedSize || level2->size() != file.level2Size) {
    std::fprintf(stderr, "generate_product: %s does not fit its size\n", file.fileName);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: generate_product OUTDIR SCRIPTS_DIR\n");
    return TOOL_EXIT_USAGE;
  }
  const std::string out = argv[1];
  const std::string scripts = argv[2];
  const std::string installedDir = out + "/installed";
  const std::string level2Dir = out + "/level2";
  if (!MakeDirectory(out) || !MakeDirectory(installedDir) || !MakeDirectory(level2Dir))
    return TOOL_EXIT_FAILED;
  const std::time_t installedTime = ReleaseTime(1996, 3, 14, 10);
  const std::time_t level2Time = ReleaseTime(1996, 9, 20, 14);

  uint64_t seed = 0x4C756D656E617200ull;  // "Lumenar"
  for (const ProductFile& file : PRODUCT) {
    Bytes installed, level2;
    if (!MakeRevisions(file, ++seed, &installed, &level2) ||
        !WriteFile(installedDir + "/" + file.fileName, installed, installedTime) ||
        !WriteFile(level2Dir + "/" + file.fileName, level2,
                   file.changes ? level2Time : installedTime))
      return TOOL_EXIT_FAILED;
  }
  for (const char* script : SCRIPTS) {
    Bytes text;
    if (!ReadFile(scripts + "/" + script, &text) ||
        !WriteFile(installedDir + "/" + script, text, installedTime))
      return TOOL_EXIT_FAILED;
  }
  return TOOL_EXIT_OK;
}
