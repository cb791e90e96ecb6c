// The payload's patches of the product files, where the build binds them
// from: their headers, the block kinds they use, and that each turns the
// installed file into the new level.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/product/file_rows.h"
#include "tests/product/sample_product.h"
#include "tests/support/process.h"
#include "tools/exit_status.h"
#include "tvx/testing/patch_bits.h"

namespace {

const std::string kTvx = TVX_PATH;

// The patch as the build binds it: a vendor's from payload/, or the one
// the build made.
std::string PatchOf(const std::string& name) { return PatchPathOf(name); }

uint32_t Get(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Number of blocks of each kind (copy, merge, seek-copy, literal) in a
// patch without password; false when the control stream does not hold
// the blocks the header announces or has bytes left over.
bool CountKinds(const std::string& patch, uint32_t kinds[4]) {
  const uint32_t blockSize = Get(patch, 41, 2);
  const uint32_t newSize = Get(patch, 43, 4);
  const uint32_t controlLength = Get(patch, 47, 4);
  const uint32_t blockCount = Get(patch, 51, 4);
  const size_t control = 128 + Get(patch, 10, 1) + Get(patch, 19, 1) +
                         Get(patch, 40, 1) + Get(patch, 59, 2);
  if (control + controlLength > patch.size()) return false;
  PatchBits bits(reinterpret_cast<const unsigned char*>(patch.data()) + control,
                 controlLength);
  uint32_t left = newSize;
  for (uint32_t i = 0; i < blockCount; ++i) {
    const uint32_t length = left < blockSize ? left : blockSize;
    left -= length;
    const uint32_t kind = bits.TakeKind();
    ++kinds[kind];
    if (kind == 1)
      for (uint32_t k = 0; k < length; ++k) bits.Take();
    if (kind == 2)
      bits.TakeNumber(24);
  }
  return !bits.overrun() && (bits.used() + 7) / 8 == controlLength;
}

TEST(PayloadPatchesTest, HeadersNameTheFileAndCountItsBlocks) {
  for (const FileRow& row : kFileRows) {
    if (!row.patched()) continue;
    SCOPED_TRACE(row.name);
    const std::string patch = ReadHostFile(PatchOf(row.name));
    const std::string level2 = ProductBytes(row.name, kNewLevel);
    ASSERT_GE(patch.size(), 128u);
    EXPECT_EQ(std::string("TVX\0" "1.50\0", 9), patch.substr(0, 9));
    EXPECT_EQ(4u, Get(patch, 41, 2));               // block size
    EXPECT_EQ(level2.size(), Get(patch, 43, 4));    // NEW size
    EXPECT_EQ(row.patchBlocks, Get(patch, 51, 4));   // block count
    EXPECT_EQ(0u, Get(patch, 61, 4));               // no password
    EXPECT_EQ(0u, Get(patch, 59, 2));               // no comment
    const size_t author = Get(patch, 10, 1);
    const size_t oldName = Get(patch, 19, 1);
    const size_t newName = Get(patch, 40, 1);
    EXPECT_EQ(row.name, patch.substr(128 + author, oldName));
    EXPECT_EQ(row.name, patch.substr(128 + author + oldName, newName));
  }
}

TEST(PayloadPatchesTest, TogetherTheyUseAllFourBlockKinds) {
  uint32_t kinds[4] = {0, 0, 0, 0};
  for (const FileRow& row : kFileRows) {
    if (!row.patched()) continue;
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(CountKinds(ReadHostFile(PatchOf(row.name)), kinds));
  }
  EXPECT_GT(kinds[0], 0u) << "copy";
  EXPECT_GT(kinds[1], 0u) << "merge";
  EXPECT_GT(kinds[2], 0u) << "seek-copy";
  EXPECT_GT(kinds[3], 0u) << "literal";
}

TEST(PayloadPatchesTest, EachTurnsTheInstalledFileIntoTheNewLevel) {
  TempDir dir;
  for (const FileRow& row : kFileRows) {
    if (!row.patched()) continue;
    SCOPED_TRACE(row.name);
    const std::string out = dir.path() + "/" + row.name;
    const ProcessResult r = RunProcess(
        kTvx, {"apply", PatchOf(row.name), LevelFilePath(row.name, FIRST_LEVEL), out},
        {}, "");
    EXPECT_EQ(TOOL_EXIT_OK, r.exitStatus) << r.errors;
    EXPECT_TRUE(ReadHostFile(out) == ProductBytes(row.name, kNewLevel));
  }
}

}  // namespace
