// The lists the build's CMake makes its targets from, read from the
// update's descriptions by the program's own readers: the level names
// (product/levels.h), the product files (product/managed_files.def,
// through its row macros) and the payload's resources (payload/mendro.rc,
// through rcbind's parser). write_build_lists writes them as set() lines
// when the build is configured (payload/build_lists.cmake), so CMake
// parses neither description itself.
#ifndef MENDRO_PAYLOAD_BUILD_LISTS_H_
#define MENDRO_PAYLOAD_BUILD_LISTS_H_

#include <string>
#include <vector>

struct LevelNames {
  std::string payloadLevel;  // "2"
  std::string prefix;        // "Mendro15."
  std::string name;          // "Mendro15.2"
};

// The text of a .cmake file that sets
//   PAYLOAD_LEVEL, LEVEL_PREFIX, LEVEL_NAME  the level names;
//   PRODUCT_FILES          the product files, in the table's order;
//   PAYLOAD_RESOURCE_IDS   every id the description binds, in its order;
//   PAYLOAD_FOUND_FILES    the host path of each file it names that is
//                          there, beside the description;
//   SAMPLE_PATCHES         each NAME.PAT (the patch from the installed
//                          revision) or fromL/NAME.PAT (the patch from
//                          level L, an earlier level after the first) it
//                          names that is not there and whose NAME is a
//                          product file's base name (ASCII case aside): a
//                          patch the build makes, named as the description
//                          names it, '/'-separated;
//   SAMPLE_PATCH_PRODUCTS  for each of those, the product file it is made
//                          for;
//   SAMPLE_PATCH_FOLDERS   for each of those, the folder of the sample
//                          product's level it is made from
//                          (SampleLevelFolder: installed, level2, ...).
// False, with *error naming the line ("path:line: what"), when the
// description cannot be read or names a file that a CMake list cannot hold.
bool BuildLists(const LevelNames& levels,
                const std::vector<std::string>& productFiles,
                const std::string& descriptionPath, std::string* text,
                std::string* error);

// A CMake line that sets name to the list of items, each quoted as CMake
// reads it back whole.
std::string CMakeSetLine(const char* name, const std::vector<std::string>& items);

#endif  // MENDRO_PAYLOAD_BUILD_LISTS_H_
