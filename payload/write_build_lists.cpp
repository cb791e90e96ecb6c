// write_build_lists: writes the lists the build makes its targets from
// (payload/build_lists.h) as a .cmake file of set() lines.
//
//   write_build_lists DESCRIPTION OUT
//
// The level names and the product files are those this program was
// compiled with; DESCRIPTION is the payload's resource description. Beside
// the lists of BuildLists it sets SAMPLE_LEVEL_FOLDERS: the folders of the
// sample product's levels, level 1 first (payload/sample_levels.h). Exit
// status 0 written, 1 a description that cannot be read (the line named)
// or OUT not written, 2 a wrong command line.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "payload/build_lists.h"
#include "payload/sample_levels.h"
#include "product/levels.h"
// Its checks stop the build when the table breaks the patch id scheme.
#include "product/patch_ids.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: write_build_lists DESCRIPTION OUT\n", stderr);
    return 2;
  }
  const std::vector<std::string> productFiles = {
#define PRODUCT_FILE(resourceId, fileName, ...) fileName,
#include "product/managed_files.def"
  };
  const LevelNames levels = {PAYLOAD_LEVEL, MENDRO_LEVEL_PREFIX, LEVEL_NAME};
  std::string text, error;
  if (!BuildLists(levels, productFiles, argv[1], &text, &error)) {
    std::fprintf(stderr, "write_build_lists: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::string> levelFolders;
  for (int level = FIRST_LEVEL; level <= PAYLOAD_LEVEL_NUMBER; ++level)
    levelFolders.push_back(SampleLevelFolder(level));
  text += CMakeSetLine("SAMPLE_LEVEL_FOLDERS", levelFolders);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "write_build_lists: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
