// The payload as the product table (product/managed_files.def) promises
// it. Every script is carried whole, under its row's id. A product file
// carries one patch from each earlier level whose revision differs from
// the one at the payload's level, under PatchId(row, level)
// (product/patch_ids.h); levels that hold the same revision share one
// patch, under the id of the lowest of them (the level that made that
// revision). A file that every later level KEPT carries none, and the
// update passes it by as "no patch necessary". payload/mendro.rc binds
// exactly these, and every judge of a payload (the build, rcbind, mendro)
// asks here.
#ifndef MENDRO_PRODUCT_PAYLOAD_ROWS_H_
#define MENDRO_PRODUCT_PAYLOAD_ROWS_H_

#include <cstddef>
#include <cstdint>

#include "product/level_recipe.h"
#include "product/levels.h"
#include "product/managed_files.h"
#include "product/patch_ids.h"

struct PayloadRow {
  uint32_t resourceId;
  const char* fileName;
  bool script;
  // For a product file, the levels of its recipe that name a revision of
  // their own (RevisionBitsOf); 0 for a script.
  RevisionBits revisions;
};

// A payload's promise: the table's rows and the payload's level. The
// program's is the table it was built with (TablePromise); the tests judge
// payloads of other tables and levels too.
struct PayloadPromise {
  const PayloadRow* rows;
  size_t count;
  int payloadLevel;

  const PayloadRow* begin() const { return rows; }
  const PayloadRow* end() const { return rows + count; }
};

// Whether the payload carries a patch from fromLevel for a product file of
// revisions: fromLevel is an earlier level that made a revision of its own
// (the lowest of the levels holding it), and that revision is another
// than the one at the payload's level.
constexpr bool PatchPromised(RevisionBits revisions, int fromLevel, int payloadLevel) {
  return fromLevel >= FIRST_LEVEL && fromLevel < payloadLevel &&
         RevisionLevel(revisions, fromLevel) == fromLevel &&
         RevisionLevel(revisions, payloadLevel) != fromLevel;
}

// Whether the payload carries the resource bound under the row's own id: a
// script's, or a product file's patch from the installed revision (which
// every file that changes at all has).
constexpr bool CarriesRowId(const PayloadRow& row, int payloadLevel) {
  return row.script || PatchPromised(row.revisions, FIRST_LEVEL, payloadLevel);
}

// The earlier levels whose installations the patch from fromLevel serves,
// as bits (bit L for level L): fromLevel and each level after it, below
// the payload's level, that KEPT its revision.
constexpr uint32_t LevelsServed(RevisionBits revisions, int fromLevel, int payloadLevel) {
  uint32_t levels = 0;
  for (int level = fromLevel; level < payloadLevel; ++level)
    if (RevisionLevel(revisions, level) == fromLevel) levels |= uint32_t(1) << level;
  return levels;
}

// Whether an earlier level holds the revision of a file of revisions at
// the payload's level: that level made it and the levels up to the
// payload's kept it, so an installation at that level has the file new
// already.
constexpr bool NewRevisionHeldEarlier(RevisionBits revisions, int payloadLevel) {
  return RevisionLevel(revisions, payloadLevel) < payloadLevel;
}

#define PRODUCT_FILE(resourceId, fileName, ...) \
  {resourceId, fileName, false, RevisionBitsOf({__VA_ARGS__})},
#define PRODUCT_SCRIPT(resourceId, fileName) {resourceId, fileName, true, 0},
constexpr PayloadRow PAYLOAD_ROWS[] = {
#include "product/managed_files.def"
};

// The promise of the table this program was built with, at its level.
constexpr PayloadPromise TablePromise() {
  return {PAYLOAD_ROWS, sizeof PAYLOAD_ROWS / sizeof PAYLOAD_ROWS[0],
          PAYLOAD_LEVEL_NUMBER};
}

// The row of a resource of type 256 and id under its row's own id, or
// nullptr: no row has it.
inline const PayloadRow* FindPayloadRow(uint32_t type, uint32_t id,
                                        const PayloadPromise& promise = TablePromise()) {
  if (type != PAYLOAD_RESOURCE_TYPE) return nullptr;
  for (const PayloadRow& row : promise)
    if (row.resourceId == id) return &row;
  return nullptr;
}

// The product file row and earlier level of the patch bound under id, or
// nullptr: id is no PatchId(row, level) of a product file row and a level
// below the payload's (a script's, one of no row). The level's patch need
// not be promised: PatchPromised says whether it is.
inline const PayloadRow* FindPatchRow(uint32_t type, uint32_t id, int* fromLevel,
                                      const PayloadPromise& promise = TablePromise()) {
  if (type != PAYLOAD_RESOURCE_TYPE) return nullptr;
  for (const PayloadRow& row : promise) {
    if (row.script) continue;
    for (int level = FIRST_LEVEL; level < promise.payloadLevel; ++level)
      if (PatchId(row.resourceId, level) == id) {
        *fromLevel = level;
        return &row;
      }
  }
  return nullptr;
}

#endif  // MENDRO_PRODUCT_PAYLOAD_ROWS_H_
