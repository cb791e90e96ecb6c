// The sample product's recipe, as product/managed_files.def gives it: each
// product file's revision at every level, from the installed revision
// (level 1) to the payload's level, and the folder that generate_product
// writes each level into. The generator, the build and the tests take the
// levels from here.
#ifndef MENDRO_PAYLOAD_SAMPLE_LEVELS_H_
#define MENDRO_PAYLOAD_SAMPLE_LEVELS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "product/level_recipe.h"

struct SampleFile {
  uint32_t resourceId;
  const char* fileName;
  std::vector<SampleRevision> levels;  // [0] is level 1

  // The level whose revision the file has at `level`: the last level up to
  // it that did not keep the file as it was. Two levels hold the same
  // revision exactly when this is the same for both.
  int RevisionLevel(int level) const;
  // The size of the file at `level`.
  uint32_t SizeAt(int level) const;
};

// The product files in the table's order, one recipe each.
const std::vector<SampleFile>& SampleFiles();

// The folder, below the build's payload folder, that holds the product's
// files at `level`: "installed" for level 1, "level2", "level3", ... after.
std::string SampleLevelFolder(int level);

#endif  // MENDRO_PAYLOAD_SAMPLE_LEVELS_H_
