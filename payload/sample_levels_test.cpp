// The sample product's recipe: which level's revision a file has at each
// level, and the folders the levels are written into.
#include "payload/sample_levels.h"

#include <gtest/gtest.h>

#include "product/levels.h"
#include "product/managed_files.h"

namespace {

// A file changed at level 3 and at level 5, kept at 2 and 4.
const SampleFile kFile = {1000, "LUMNAXIS.DLL", {100, KEPT, 300, KEPT, 500}};

TEST(SampleRecipeTest, AKeptLevelHasTheRevisionOfTheLastLevelThatChangedIt) {
  const struct {
    int level;
    int revisionLevel;
    uint32_t size;
  } kCases[] = {{1, 1, 100}, {2, 1, 100}, {3, 3, 300}, {4, 3, 300}, {5, 5, 500}};
  for (const auto& c : kCases) {
    EXPECT_EQ(c.revisionLevel, kFile.RevisionLevel(c.level)) << c.level;
    EXPECT_EQ(c.size, kFile.SizeAt(c.level)) << c.level;
  }
  EXPECT_EQ(500u, NewSizeOf({100, KEPT, 300, KEPT, 500}));
  EXPECT_EQ(300u, NewSizeOf({100, KEPT, 300, KEPT}));
}

// Every row of the table has one revision per level, as the compiler
// holds them to; the new level's size is the one the tests' rows use.
TEST(SampleRecipeTest, TheTableHasARecipePerRow) {
  ASSERT_EQ(static_cast<size_t>(PRODUCT_FILE_COUNT), SampleFiles().size());
  for (const SampleFile& file : SampleFiles()) {
    EXPECT_EQ(static_cast<size_t>(PAYLOAD_LEVEL_NUMBER), file.levels.size()) << file.fileName;
    EXPECT_FALSE(file.levels[0].kept) << file.fileName;
  }
}

TEST(SampleRecipeTest, LevelFoldersAreNamedAfterTheirLevel) {
  EXPECT_EQ("installed", SampleLevelFolder(FIRST_LEVEL));
  EXPECT_EQ("level2", SampleLevelFolder(2));
  EXPECT_EQ("level12", SampleLevelFolder(12));
}

}  // namespace
