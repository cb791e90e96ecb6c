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
#include <optional>
#include <string>
#include <vector>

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
  std::string oldName;  // bare file names; see TvxBuildFile for empty ones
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
