// The choice of a product file's patch by the installed file's checksum,
// over the patches a payload of level 3 carries: one from level 1, one
// from level 2 (each bound under its level's id), both building NEW.
#include "phases/patch_choice.h"

#include <gtest/gtest.h>

#include "product/patch_ids.h"

namespace {

constexpr uint32_t kRow = 1002;
constexpr uint32_t kLevel1Old = 0x11111111, kLevel2Old = 0x22222222, kNew = 0x33333333;

const std::vector<LevelPatch> kTwoLevels = {
    {1, PatchId(kRow, 1), kLevel1Old, kNew},
    {2, PatchId(kRow, 2), kLevel2Old, kNew},
};

TEST(PatchChoiceTest, TheInstalledChecksumPicksThePatchMadeFromIt) {
  const struct {
    const char* what;
    uint32_t crc;
    Revision revision;
    int fromLevel;
    uint32_t resourceId;
  } cases[] = {
      {"level 1's revision", kLevel1Old, Revision::kOriginal, 1, kRow},
      {"level 2's revision", kLevel2Old, Revision::kOriginal, 2, kRow + PATCH_ID_LEVEL_STEP},
      // New and unknown files name the patch from the lowest level, which
      // the revision check reads.
      {"the new revision", kNew, Revision::kNew, 0, kRow},
      {"a revision no level knows", 0x44444444, Revision::kUnknown, 0, kRow},
      {"an unreadable file (CRC 0)", 0, Revision::kUnknown, 0, kRow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PatchChoice choice = ChoosePatch(kTwoLevels, c.crc);
    EXPECT_EQ(choice.revision, c.revision);
    EXPECT_EQ(choice.fromLevel, c.fromLevel);
    EXPECT_EQ(choice.resourceId, c.resourceId);
  }
}

// One patch serves two levels that share a revision: a payload of level 3
// over a file that level 2 kept carries the patch from level 1 alone, and
// a file of level 2 is of level 1's revision, so it takes that patch.
TEST(PatchChoiceTest, APatchFromTheLowestLevelServesTheLevelsThatKeptItsRevision) {
  const std::vector<LevelPatch> one = {{1, kRow, kLevel1Old, kNew}};
  const PatchChoice choice = ChoosePatch(one, kLevel1Old);
  EXPECT_EQ(choice.revision, Revision::kOriginal);
  EXPECT_EQ(choice.fromLevel, 1);
  EXPECT_EQ(choice.resourceId, kRow);
  EXPECT_EQ(ChoosePatch(one, kLevel2Old).revision, Revision::kUnknown);
}

// What an installation at some earlier level holds: a revision a patch was
// made from, or the new one where an earlier level made it already. The
// undo puts back a backup copy of either.
TEST(PatchChoiceTest, AFileOfAnEarlierLevelIsAPatchsOldOrANewRevisionAnEarlierLevelHolds) {
  const struct {
    const char* what;
    uint32_t crc;
    bool newHeldEarlier;
    bool earlier;
  } cases[] = {
      {"level 1's revision", kLevel1Old, false, true},
      {"level 2's revision", kLevel2Old, false, true},
      {"the new revision, which no earlier level holds", kNew, false, false},
      {"the new revision, which level 2 made", kNew, true, true},
      {"a revision no level knows", 0x44444444, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OfAnEarlierLevel(ChoosePatch(kTwoLevels, c.crc), c.newHeldEarlier), c.earlier);
  }
}

}  // namespace
