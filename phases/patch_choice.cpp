#include "phases/patch_choice.h"

PatchChoice ChoosePatch(const std::vector<LevelPatch>& patches, uint32_t crc) {
  const uint32_t first = patches.empty() ? 0 : patches.front().resourceId;
  for (const LevelPatch& patch : patches)
    if (patch.oldCrc == crc) return {Revision::kOriginal, patch.fromLevel, patch.resourceId};
  // Every patch builds the same NEW; a payload whose patches disagree is
  // refused by its proof before any run asks here.
  for (const LevelPatch& patch : patches)
    if (patch.newCrc == crc) return {Revision::kNew, 0, first};
  return {Revision::kUnknown, 0, first};
}

bool OfAnEarlierLevel(const PatchChoice& choice, bool newHeldEarlier) {
  return choice.revision == Revision::kOriginal ||
         (choice.revision == Revision::kNew && newHeldEarlier);
}
