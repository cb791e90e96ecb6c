#include "payload/sample_levels.h"

#include <initializer_list>

#include "product/levels.h"

namespace {

// A recipe names one revision per level, and level 1 has a size of its
// own: the build stops on a row that breaks this, naming it.
constexpr bool RecipeFits(std::initializer_list<SampleRevision> levels) {
  return levels.size() == static_cast<size_t>(PAYLOAD_LEVEL_NUMBER) &&
         !levels.begin()->kept;
}

#define PRODUCT_FILE(resourceId, fileName, ...)                              \
  static_assert(RecipeFits({__VA_ARGS__}),                                   \
                fileName ": the recipe names one revision per level, from "  \
                "level 1 (a size, not KEPT) to MENDRO_PAYLOAD_LEVEL");
#include "product/managed_files.def"

}  // namespace

int SampleFile::RevisionLevel(int level) const {
  return ::RevisionLevel(RevisionBitsOf(levels.data(), levels.size()), level);
}

uint32_t SampleFile::SizeAt(int level) const {
  return levels[RevisionLevel(level) - 1].size;
}

const std::vector<SampleFile>& SampleFiles() {
  static const std::vector<SampleFile> files = {
#define PRODUCT_FILE(resourceId, fileName, ...) {resourceId, fileName, {__VA_ARGS__}},
#include "product/managed_files.def"
  };
  return files;
}

std::string SampleLevelFolder(int level) {
  return level == FIRST_LEVEL ? "installed" : "level" + std::to_string(level);
}
