// Which of a product file's patches a run applies. A payload of level N
// carries, for a file, one patch from each earlier level whose revision
// differs from the new one (product/payload_rows.h); each records the
// CRC-32 of the revision it was made from (OLD) and of the one it builds
// (NEW, alike for all of them). The installed file, or its backup copy,
// picks the patch by its checksum: the one rule below, which the
// assessment, the update's phases and the undo all ask.
#ifndef MENDRO_PHASES_PATCH_CHOICE_H_
#define MENDRO_PHASES_PATCH_CHOICE_H_

#include <cstdint>
#include <vector>

#include "phases/assessment.h"

// One patch of a product file: the earlier level it was made from, the id
// it is bound under, and the checksums its header records.
struct LevelPatch {
  int fromLevel;
  uint32_t resourceId;
  uint32_t oldCrc;
  uint32_t newCrc;
};

struct PatchChoice {
  // kOriginal: a file of an earlier level's revision, which the chosen
  // patch was made from; kNew: the revision the patches build; kUnknown:
  // a revision no level knows.
  Revision revision;
  // The level the chosen patch was made from, for kOriginal; 0 otherwise.
  int fromLevel;
  // The chosen patch; for kNew and kUnknown the first of the patches (the
  // one from the lowest level), which the revision check reads to refuse a
  // file or to find it new.
  uint32_t resourceId;
};

// The patch whose OLD is the file of checksum crc. patches: the file's,
// one or more, lowest level first.
PatchChoice ChoosePatch(const std::vector<LevelPatch>& patches, uint32_t crc);

// Whether the file so chosen is of an earlier level's revision: one a patch
// was made from, or the new one where an earlier level holds it too
// (newHeldEarlier: that level made it and the later ones kept it). Such a
// file is what an installation at some earlier level holds; the undo puts
// back a backup copy of it.
bool OfAnEarlierLevel(const PatchChoice& choice, bool newHeldEarlier);

#endif  // MENDRO_PHASES_PATCH_CHOICE_H_
