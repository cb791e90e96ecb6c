// The builder's steps shared by its buffer and file forms.
#ifndef MENDRO_TVX_PATCH_PARTS_H_
#define MENDRO_TVX_PATCH_PARTS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "tvx/build_options.h"

namespace tvx_builder {

// A built patch in its three parts: header with strings, control stream,
// literal data.
struct PatchParts {
  std::vector<unsigned char> head;
  std::vector<unsigned char> control;
  std::vector<unsigned char> literal;
};

// True when the options are in range; false with a message in *error.
bool CheckOptions(const TvxBuildOptions& o, std::string* error);

// Builds the parts; options already checked. False with a message in
// *error when NEW or the control stream is too large for the format.
// Throws std::bad_alloc when memory runs out.
bool BuildParts(const unsigned char* oldData, size_t oldSize,
                const unsigned char* newData, size_t newSize,
                const TvxBuildOptions& o, PatchParts* parts,
                TvxBuildStats* stats, std::string* error);

}  // namespace tvx_builder

#endif  // MENDRO_TVX_PATCH_PARTS_H_
