/*
 * Expands product/managed_files.def into one table of files and one of scripts, and answers which
 * file rows the payload patches. That answer rests on kBoundIds: an id not in it gets 0 patch
 * blocks, which is what patched() tests.
 */
#include "tests/product/file_rows.h"

#include <algorithm>

#include "payload/sample_levels.h"
#include "product/payload_rows.h"

namespace {

// The ids payload/mendro.rc binds; the build passes them in.
constexpr uint32_t kBoundIds[] = {PAYLOAD_RESOURCE_IDS};

constexpr bool Bound(uint32_t id) {
  for (uint32_t bound : kBoundIds)
    if (bound == id) return true;
  return false;
}

// Rounds up to whole 4-byte blocks and adds the closing one: 10 bytes give 13 / 4 = 3, plus 1, so
// 4. A bound id thus never yields 0, even for an empty file.
constexpr uint32_t PatchBlocks(uint32_t id, uint32_t newSize) {
  return Bound(id) ? (newSize + 3) / 4 + 1 : 0;
}

}  // namespace

const FileRow kFileRows[kFileRowCount] = {
#define PRODUCT_FILE(resourceId, fileName, ...)                     \
  {resourceId, fileName, NewSizeOf({__VA_ARGS__}),                  \
   PatchBlocks(resourceId, NewSizeOf({__VA_ARGS__})),               \
   NewRevisionHeldEarlier(RevisionBitsOf({__VA_ARGS__}), PAYLOAD_LEVEL_NUMBER)},
#include "product/managed_files.def"
};

const ScriptRow kScriptRows[kScriptRowCount] = {
#define PRODUCT_SCRIPT(resourceId, fileName) {resourceId, fileName},
#include "product/managed_files.def"
};

bool IsDroppedRow(int index) {
  return index >= 0 && index < kFileRowCount && !kFileRows[index].patched();
}

int PatchedRowCount() {
  return static_cast<int>(std::count_if(std::begin(kFileRows), std::end(kFileRows),
                                        [](const FileRow& r) { return r.patched(); }));
}

// Passing each result back in as `after` walks through the unpatched rows.
int SpareRow(int after) {
  for (int i = after + 1; i < kFileRowCount; ++i)
    if (IsDroppedRow(i)) return i;
  return -1;
}

std::vector<std::string> FilesNewOnlyAtThisLevel() {
  std::vector<std::string> names;
  for (const FileRow& r : kFileRows)
    if (r.newOnlyAtThisLevel()) names.push_back(r.name);
  return names;
}

std::string BaseName(const std::string& fileName) {
  return fileName.substr(0, fileName.rfind('.'));
}
