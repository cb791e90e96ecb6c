// How far a patch reaches: what its header and control stream say the file
// must hold, so that a patch cut short is told before anything applies it.
#ifndef MENDRO_TOOLS_PATCH_EXTENT_H_
#define MENDRO_TOOLS_PATCH_EXTENT_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "tvx/format.h"

struct PatchExtent {
  uint64_t fileSize = 0;
  // Literal bytes that the blocks take; counted only when the control
  // stream could be read (with the key known).
  bool literalCounted = false;
  uint64_t literalTaken = 0;
  // Empty when the file holds all that the patch describes; otherwise what
  // is missing ("control stream cut: ...", "literal data cut: ...", or a
  // control stream that ends before its last block).
  std::string shortfall;
};

// Measure the patch in f, whose header is h; key: the control key, or -1
// when it is not known (a protected patch without its password), which
// leaves the literal data uncounted. The header must have a block size
// from 1 to 256. False with *error when the file cannot be read.
bool MeasurePatch(std::FILE* f, const TvxHeader& h, int key,
                  PatchExtent* extent, std::string* error);

#endif  // MENDRO_TOOLS_PATCH_EXTENT_H_
