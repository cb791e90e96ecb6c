// generate_product: writes the sample Lumenar product at each of its
// levels,
//
//   OUTDIR/installed/  the installed product (level 1): the product files
//                      and the command scripts in their installed texts,
//                      taken from SCRIPTS_DIR;
//   OUTDIR/level2/     the product files of level 2, and so on up to the
//                      payload's level (product/levels.h).
//
// The rows and their recipes are those of product/managed_files.def
// (payload/sample_levels.h); a level that keeps a file writes it as the
// level before had it, time stamp and all. Each folder is emptied first,
// and a level folder above the payload's level is removed, so a row taken
// out or a lower level leaves no file behind. The output is the same on
// every run and every host, time stamps included.
//
// Usage: generate_product OUTDIR SCRIPTS_DIR
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "payload/sample_levels.h"
#include "payload/sample_module.h"
#include "product/levels.h"
#include "tools/exit_status.h"

namespace {

// Below this size a module is a stub of a few bytes. (The recipe's level-2
// sizes give the patches, of 4-byte blocks, their block counts: 670,243
// bytes 167,562 blocks; 269,249 to 269,252 bytes 67,314; 6,913 to 6,916
// bytes 1,730; 30 and 32 bytes 9.)
constexpr uint32_t TINY_MODULE = 64;

const char* const SCRIPTS[] = {
#define PRODUCT_SCRIPT(resourceId, fileName) fileName,
#include "product/managed_files.def"
};

// A time, UTC.
std::time_t ReleaseTime(int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  return timegm(&tm);
}

// The release date of a level: the installed revision's and level 2's as
// the product had them, and each level after half a year later.
std::time_t LevelTime(int level) {
  if (level == FIRST_LEVEL) return ReleaseTime(1996, 3, 14, 10);
  return ReleaseTime(1996, 9, 20, 14) + std::time_t(level - 2) * 26 * 7 * 24 * 3600;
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

// The folder made anew: whatever an earlier run left in it is gone.
bool MakeEmptyDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (!error) std::filesystem::create_directories(path, error);
  if (!error) return true;
  std::fprintf(stderr, "generate_product: cannot make %s empty: %s\n", path.c_str(),
               error.message().c_str());
  return false;
}

// Removes the level folders of an earlier, higher payload level: those
// above lastLevel, up to the first that is not there.
bool RemoveLevelsAbove(const std::string& out, int lastLevel) {
  for (int level = lastLevel + 1;; ++level) {
    const std::string folder = out + "/" + SampleLevelFolder(level);
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) return true;
    if (std::filesystem::remove_all(folder, error), error) {
      std::fprintf(stderr, "generate_product: cannot remove %s: %s\n", folder.c_str(),
                   error.message().c_str());
      return false;
    }
  }
}

// One file's revision at each level, in order, with the level that made
// each (its release date).
struct Revision {
  Bytes bytes;
  int madeAt;
};

bool MakeRevisions(const SampleFile& file, uint64_t seed, std::vector<Revision>* out) {
  std::string name = file.fileName;
  const bool program = name.substr(name.size() - 4) == ".EXE";
  name = name.substr(0, name.find('.'));
  const bool tiny = file.SizeAt(FIRST_LEVEL) < TINY_MODULE;
  SampleModule module;
  out->clear();
  for (int level = FIRST_LEVEL; level <= PAYLOAD_LEVEL_NUMBER; ++level) {
    const uint32_t size = file.SizeAt(level);
    if (level > FIRST_LEVEL && file.RevisionLevel(level) != level) {
      out->push_back(out->back());
      continue;
    }
    Bytes bytes;
    if (tiny) {
      bytes = TinyModule(name, level, size);
    } else if (level == FIRST_LEVEL) {
      module = MakeSampleModule(name, program, size, seed);
      bytes = LayOutModule(&module, size);
    } else {
      // Each level's release draws on a seed of its own (level 2's is the
      // one the sample has always had).
      module = NextRelease(module, level, size, seed ^ (0x5A5A5A5Aull * (level - 1)));
      bytes = LayOutModule(&module, size);
    }
    if (bytes.size() != size) {
      std::fprintf(stderr, "generate_product: %s does not fit its size at level %d\n",
                   file.fileName, level);
      return false;
    }
    out->push_back({bytes, level});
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
  auto folder = [&out](int level) { return out + "/" + SampleLevelFolder(level); };
  for (int level = FIRST_LEVEL; level <= PAYLOAD_LEVEL_NUMBER; ++level)
    if (!MakeEmptyDirectory(folder(level))) return TOOL_EXIT_FAILED;
  if (!RemoveLevelsAbove(out, PAYLOAD_LEVEL_NUMBER)) return TOOL_EXIT_FAILED;

  uint64_t seed = 0x4C756D656E617200ull;  // "Lumenar"
  for (const SampleFile& file : SampleFiles()) {
    std::vector<Revision> revisions;
    if (!MakeRevisions(file, ++seed, &revisions)) return TOOL_EXIT_FAILED;
    for (int level = FIRST_LEVEL; level <= PAYLOAD_LEVEL_NUMBER; ++level) {
      const Revision& revision = revisions[level - 1];
      if (!WriteFile(folder(level) + "/" + file.fileName, revision.bytes,
                     LevelTime(revision.madeAt)))
        return TOOL_EXIT_FAILED;
    }
  }
  for (const char* script : SCRIPTS) {
    Bytes text;
    if (!ReadFile(scripts + "/" + script, &text) ||
        !WriteFile(folder(FIRST_LEVEL) + "/" + script, text, LevelTime(FIRST_LEVEL)))
      return TOOL_EXIT_FAILED;
  }
  return TOOL_EXIT_OK;
}
