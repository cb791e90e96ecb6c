// What a patch build is asked for and what it reports: the builder's
// options, its progress callback and its figures (builder.h), apart from
// the builder itself so that the builder's parts can take them too.
#ifndef MENDRO_TVX_BUILD_OPTIONS_H_
#define MENDRO_TVX_BUILD_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>

// Told how far a build has come: of NEW's total bytes, the done ones
// planned into the patch. Called with done rising from 0 to the total, a
// few hundred times at most; the choice of a block size, which weighs NEW
// first, is over by the call for 0.
struct TvxBuildProgress {
  void (*callback)(void* context, uint64_t done, uint64_t total) = nullptr;
  void* context = nullptr;
};

struct TvxBuildOptions {
  // Length of a full block, 1 to 256.
  unsigned blockSize = 4;
  // Choose the block size that makes the smallest patch instead; blockSize
  // is then not used.
  bool chooseBlockSize = false;
  // Empty for a patch without password. As the engine keeps it: the text up
  // to its first NUL, and of that only the first 127 characters.
  std::string password;
  // The header strings: at most 255 bytes each, the comment 2047.
  std::string author;
  std::string oldName;  // bare file names; see TvxBuildFile (builder.h) for empty ones
  std::string newName;
  std::string comment;
  // Seconds since 1970-01-01 UTC that the engine stamps NEW with. Unset:
  // the file form takes NEW's modification time, the buffer form 0.
  std::optional<uint32_t> newWriteTime;
  std::optional<uint32_t> newAccessTime;
  // Free text of the header, cut to 57 bytes.
  std::string builderText = "Mendro tvx";
  // None unless a callback is given.
  TvxBuildProgress progress;
};

// What a build produced.
struct TvxBuildStats {
  unsigned blockSize = 0;   // the one given or chosen
  uint64_t oldSize = 0;
  uint32_t blockCount = 0;
  uint32_t copyBlocks = 0;  // the final block of length 0 included
  uint32_t mergeBlocks = 0;
  uint32_t seekBlocks = 0;
  uint32_t literalBlocks = 0;
  uint32_t controlLength = 0;
  uint32_t literalLength = 0;  // bytes of literal data
  uint64_t patchSize = 0;
};

#endif  // MENDRO_TVX_BUILD_OPTIONS_H_
