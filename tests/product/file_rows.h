// The managed files as the tests see them: the rows of the product's table
// (product/managed_files.def) in the program's order, each with what the
// payload (payload/mendro.rc) holds for it. Tests take counts, names, ids
// and which rows have a patch from here, never spelled out.
#ifndef MENDRO_TESTS_PRODUCT_FILE_ROWS_H_
#define MENDRO_TESTS_PRODUCT_FILE_ROWS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "product/managed_files.h"

struct FileRow {
  uint32_t resourceId;
  const char* name;
  // Size of the sample product's new revision of the file.
  uint32_t newSize;
  // Blocks of the payload's patch for the file (4-byte blocks: one per
  // four bytes of the new revision, and one more); 0: the payload holds no
  // patch, and the export drops the row.
  uint32_t patchBlocks;
  // The revision at the payload's level is one an earlier level made and
  // the levels after it kept: an installation at that level has the file
  // new already, and beside files of that level it is a sound mix.
  bool newHeldEarlier;

  bool patched() const { return patchBlocks != 0; }
  // The file is patched and its new revision is this level's own: no
  // earlier level has it, so beside earlier files it is a wrong revision.
  bool newOnlyAtThisLevel() const { return patched() && !newHeldEarlier; }
};

struct ScriptRow {
  uint32_t resourceId;
  const char* name;
};

constexpr int kFileRowCount = PRODUCT_FILE_COUNT;
constexpr int kScriptRowCount = PRODUCT_SCRIPT_COUNT;
extern const FileRow kFileRows[kFileRowCount];
extern const ScriptRow kScriptRows[kScriptRowCount];

// The rows that the payload holds no patch for.
bool IsDroppedRow(int index);
// How many rows have a patch in the payload.
int PatchedRowCount();
// The index of the first row after `after` that has no patch; -1 if none.
int SpareRow(int after = -1);

// The product files whose new revision no earlier level has
// (FileRow::newOnlyAtThisLevel), in the table's order.
std::vector<std::string> FilesNewOnlyAtThisLevel();

// The name up to its last dot (the whole name without one): the patch file
// of LUMNAXIS.DLL is LUMNAXIS.PAT.
std::string BaseName(const std::string& fileName);

#endif  // MENDRO_TESTS_PRODUCT_FILE_ROWS_H_
