// The ids of the patches from each earlier level, and the level numbers
// they are counted in.
#include "product/patch_ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

constexpr uint32_t kRowIds[] = {
#define PRODUCT_FILE(resourceId, fileName, ...) resourceId,
#include "product/managed_files.def"
};
constexpr uint32_t kScriptIds[] = {
#define PRODUCT_SCRIPT(resourceId, fileName) resourceId,
#include "product/managed_files.def"
};

TEST(LevelNumberTest, ReadsDecimalDigitsAndNothingElse) {
  const struct {
    const char* name;
    int number;
  } kCases[] = {{"2", 2}, {"3", 3}, {"10", 10}, {"09", 9},
                {"", 0}, {"2a", 0}, {"-2", 0}, {" 2", 0}, {"2.1", 0}};
  for (const auto& c : kCases) EXPECT_EQ(c.number, LevelNumber(c.name)) << '"' << c.name << '"';
  EXPECT_EQ(LevelNumber(MENDRO_PAYLOAD_LEVEL), PAYLOAD_LEVEL_NUMBER);
}

// With one earlier level, the installed revision, every patch keeps the
// id of its row, as payload/mendro.rc binds them.
TEST(PatchIdTest, PatchesFromTheInstalledRevisionKeepTheRowsIds) {
  for (uint32_t row : kRowIds) EXPECT_EQ(row, PatchId(row, FIRST_LEVEL)) << row;
  EXPECT_EQ(11000u, PatchId(1000, 2));
  EXPECT_EQ(13000u, PatchId(3000, 2));
  EXPECT_EQ(21019u, PatchId(1019, 3));
}

// Every row and every earlier level of payloads up to level 5 give ids
// that are all apart, are no script's, and lead back to their row and
// level; the payload's own level and those above lead nowhere.
TEST(PatchIdTest, EachIdLeadsBackToItsRowAndLevel) {
  for (int payloadLevel = 2; payloadLevel <= 5; ++payloadLevel) {
    SCOPED_TRACE(payloadLevel);
    std::set<uint32_t> ids(std::begin(kScriptIds), std::end(kScriptIds));
    for (uint32_t row : kRowIds) {
      for (int level = FIRST_LEVEL; level < payloadLevel; ++level) {
        const uint32_t id = PatchId(row, level);
        EXPECT_TRUE(ids.insert(id).second) << id << " is taken twice";
        uint32_t backRow = 0;
        int backLevel = 0;
        ASSERT_TRUE(PatchOfId(id, &backRow, &backLevel, payloadLevel)) << id;
        EXPECT_EQ(row, backRow);
        EXPECT_EQ(level, backLevel);
      }
      uint32_t r = 0;
      int l = 0;
      EXPECT_FALSE(PatchOfId(PatchId(row, payloadLevel), &r, &l, payloadLevel));
      EXPECT_FALSE(PatchOfId(PatchId(row, payloadLevel + 1), &r, &l, payloadLevel));
    }
  }
}

TEST(PatchIdTest, OtherIdsAreNoPatches) {
  const uint32_t kNotPatches[] = {0, 1, 999, 1020, 2000, 2999, 3001, 9999, 11020, 0xFFFFFFFFu};
  for (uint32_t id : kNotPatches) {
    uint32_t row = 7;
    int level = 7;
    EXPECT_FALSE(PatchOfId(id, &row, &level, 5)) << id;
    EXPECT_EQ(7u, row);
    EXPECT_EQ(7, level);
  }
  for (uint32_t script : kScriptIds) {
    uint32_t row = 0;
    int level = 0;
    EXPECT_FALSE(PatchOfId(script, &row, &level, 5)) << script;
  }
}

// The ids are OS/2 resource ids, 16 bits: the table's largest row id,
// 3000, reaches 63000 from level 7, so payloads up to level 8 fit and
// level 9 does not.
TEST(PatchIdTest, PayloadLevelsFitWhileEveryIdIsSixteenBits) {
  EXPECT_TRUE(PatchIdsFit(PAYLOAD_LEVEL_NUMBER));
  uint32_t highest = 0;
  for (uint32_t row : kRowIds) highest = row > highest ? row : highest;
  int last = FIRST_LEVEL;
  while (PatchIdsFit(last + 1)) ++last;
  EXPECT_LE(PatchId(highest, last - 1), MAX_RESOURCE_ID);
  EXPECT_GT(PatchId(highest, last), MAX_RESOURCE_ID);
}

}  // namespace
