// The ids the payload binds the patches of the product files under. A
// level's payload may carry, for each product file, one patch from each
// earlier level whose revision of the file differs from the new one; the
// patch from level L to the new level is bound under
//
//   the row's id + (L - 1) * PATCH_ID_LEVEL_STEP,
//
// so the patches from the installed revision (level 1) keep the rows' own
// ids (1000 to 1019, 3000) and those from level 2 are 11000 to 11019 and
// 13000. Where two earlier levels hold the same revision of a file, one
// patch serves both, under the id of the lower level. The ids stay those of
// OS/2 resources, 16 bits, and clear of the scripts' ids; the checks below
// refuse a table that breaks either.
#ifndef MENDRO_PRODUCT_PATCH_IDS_H_
#define MENDRO_PRODUCT_PATCH_IDS_H_

#include <cstdint>

#include "product/levels.h"

constexpr uint32_t PATCH_ID_LEVEL_STEP = 10000;
// The largest id an OS/2 resource can have.
constexpr uint32_t MAX_RESOURCE_ID = 0xFFFF;

// The id of the patch that brings the file of the row rowId from the
// earlier level fromLevel to the payload's level. rowId is a product file
// row's id, fromLevel in [FIRST_LEVEL, PAYLOAD_LEVEL_NUMBER).
constexpr uint32_t PatchId(uint32_t rowId, int fromLevel) {
  return rowId + static_cast<uint32_t>(fromLevel - FIRST_LEVEL) * PATCH_ID_LEVEL_STEP;
}

namespace patch_ids_detail {

constexpr uint32_t kFileRowIds[] = {
#define PRODUCT_FILE(resourceId, fileName, ...) resourceId,
#include "product/managed_files.def"
};
constexpr uint32_t kScriptIds[] = {
#define PRODUCT_SCRIPT(resourceId, fileName) resourceId,
#include "product/managed_files.def"
};

constexpr bool IsFileRowId(uint32_t id) {
  for (uint32_t row : kFileRowIds)
    if (row == id) return true;
  return false;
}

}  // namespace patch_ids_detail

// Whether the scheme holds for a payload of level payloadLevel over the
// table: every row's id lies below the step, so that id and level come
// apart again, and every patch id of every earlier level is an OS/2
// resource id that no script has.
constexpr bool PatchIdsFit(int payloadLevel) {
  using patch_ids_detail::kFileRowIds;
  using patch_ids_detail::kScriptIds;
  for (uint32_t row : kFileRowIds) {
    if (row >= PATCH_ID_LEVEL_STEP) return false;
    for (int level = FIRST_LEVEL; level < payloadLevel; ++level) {
      const uint32_t id = PatchId(row, level);
      if (id > MAX_RESOURCE_ID) return false;
      for (uint32_t script : kScriptIds)
        if (script == id) return false;
    }
  }
  return true;
}

static_assert(PatchIdsFit(PAYLOAD_LEVEL_NUMBER),
              "product/managed_files.def: a file row's id must lie below "
              "PATCH_ID_LEVEL_STEP, and its patch id for every earlier level "
              "must be 65535 at most and no script's id");

// The row and the earlier level of the patch bound under id in a payload
// of level payloadLevel: true, with *rowId and *fromLevel set, when id is
// PatchId(row, level) of a product file row and a level below
// payloadLevel; false for any other id (a script's, one of no row, one of
// the payload's own level or above).
constexpr bool PatchOfId(uint32_t id, uint32_t* rowId, int* fromLevel,
                         int payloadLevel = PAYLOAD_LEVEL_NUMBER) {
  const uint32_t row = id % PATCH_ID_LEVEL_STEP;
  const int level = static_cast<int>(id / PATCH_ID_LEVEL_STEP) + FIRST_LEVEL;
  if (level >= payloadLevel || !patch_ids_detail::IsFileRowId(row))
    return false;
  *rowId = row;
  *fromLevel = level;
  return true;
}

#endif  // MENDRO_PRODUCT_PATCH_IDS_H_
