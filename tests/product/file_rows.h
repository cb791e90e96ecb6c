// The tests' own copy of the managed files: the 21 product files and the 6
// scripts in the program's order, with the ids of their resources, written
// out here so that a change to the program's tables shows as a difference.
// Also what the sample payload holds for each product file.
#ifndef MENDRO_TESTS_PRODUCT_FILE_ROWS_H_
#define MENDRO_TESTS_PRODUCT_FILE_ROWS_H_

#include <cstdint>
#include <string>

struct FileRow {
  uint32_t resourceId;
  const char* name;
  // Blocks of the sample payload's patch for the file (4-byte blocks);
  // 0: the payload holds no patch, and the export drops the row.
  uint32_t patchBlocks;

  bool patched() const { return patchBlocks != 0; }
};

struct ScriptRow {
  uint32_t resourceId;
  const char* name;
};

constexpr int kFileRowCount = 21;
constexpr int kScriptRowCount = 6;
extern const FileRow kFileRows[kFileRowCount];
extern const ScriptRow kScriptRows[kScriptRowCount];

// Rows 4, 7, 11 and 20: no patch in the payload.
bool IsDroppedRow(int index);

// The name up to its last dot (the whole name without one): the patch file
// of LUMNAXIS.DLL is LUMNAXIS.PAT.
std::string BaseName(const std::string& fileName);

#endif  // MENDRO_TESTS_PRODUCT_FILE_ROWS_H_
