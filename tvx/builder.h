// The TVX patch builder: from an OLD and a NEW file, a patch that the
// engine's TVX_Apply turns back into NEW. Not part of the updater; the tvx
// tool, the payload build and the tests use it.
//
// Every patch it writes keeps the layout rules exactly: the literal data
// follow the control stream with no gap; blockCount is
// ceil(newSize / blockSize) + 1, the last block a BLOCK_COPY of length 0;
// controlLength is the control bits used, rounded up to bytes, with the
// unused high bits 0 before the key; the file ends where the literal data
// that the blocks take end. Jumps go only to OLD offsets below 16 MiB.
#ifndef MENDRO_TVX_BUILDER_H_
#define MENDRO_TVX_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/build_options.h"

// Build in *patch the patch that turns the oldSize bytes at oldData into the
// newSize bytes at newData. Returns true; false with a message in *error
// (and *patch empty) when an option is out of range, NEW is too large for
// the format's 32-bit fields, or memory runs out. stats may be null.
bool TvxBuild(const unsigned char* oldData, size_t oldSize,
              const unsigned char* newData, size_t newSize,
              const TvxBuildOptions& options, std::vector<unsigned char>* patch,
              TvxBuildStats* stats, std::string* error);

// Build the patch from the files at oldPath to newPath and write it to
// patchPath (OS/2 or host paths). Empty names become the bare file names of
// the paths; unset times NEW's modification time. Refuses a patchPath that
// is OLD or NEW itself. Returns true; false with a message naming the file
// in *error, leaving no patch file behind.
bool TvxBuildFile(const char* oldPath, const char* newPath,
                  const char* patchPath, const TvxBuildOptions& options,
                  TvxBuildStats* stats, std::string* error);

#endif  // MENDRO_TVX_BUILDER_H_
