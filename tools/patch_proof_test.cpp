// The rule that names a patch made with OLD and NEW swapped, which tvx
// check and the proofs of the build and rcbind share.
#include "tools/patch_proof.h"

#include <gtest/gtest.h>

#include "product/managed_files.h"

namespace {

TEST(MadeSwapped, OnlyAFileThatIsThePatchsNew) {
  TvxHeader h{};
  h.oldCrc = 0x11111111;
  h.newCrc = 0x22222222;
  h.newSize = 1000;
  const struct {
    const char* what;
    uint32_t crc;
    uint64_t size;
    bool swapped;
  } cases[] = {
      {"the NEW it builds", 0x22222222, 1000, true},
      {"NEW's checksum, another size", 0x22222222, 1001, false},
      {"another revision of NEW's size", 0x33333333, 1000, false},
      {"the OLD it was made from", 0x11111111, 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.swapped, MadeSwapped(h, c.crc, c.size));
  }
  // A patch of two files alike has nothing to swap.
  h.oldCrc = h.newCrc;
  EXPECT_FALSE(MadeSwapped(h, 0x22222222, 1000));
}

TEST(SwappedText, NamesThePatchTheFileAndBothChecksums) {
  TvxHeader h{};
  h.oldCrc = 0x0000ABCD;
  h.newCrc = 0x12345678;
  EXPECT_EQ("OLD and NEW swapped: X.PAT builds dir/X.DLL (CRC-32 12345678) from "
            "another revision (CRC-32 0000ABCD)",
            SwappedText(h, "X.PAT", "dir/X.DLL"));
}

// A patch is proven against the level it was made from: without that
// level's folder it is named, not passed. An id that is no product file's
// patch has nothing to prove.
TEST(ProveAtLevels, NeedsTheFolderOfTheLevelThePatchWasMadeFrom) {
  const char patch[] = "not read";
  EXPECT_EQ("X.PAT is the patch from level 1, and no --against 1=DIR gives that "
            "level's revision",
            ProveAtLevels(patch, sizeof patch, PAYLOAD_RESOURCE_TYPE, 1000, {}, "X.PAT"));
  EXPECT_EQ("", ProveAtLevels(patch, sizeof patch, PAYLOAD_RESOURCE_TYPE, 10000, {},
                              "roam.cmd"));
  EXPECT_EQ("", ProveAtLevels(patch, sizeof patch, PAYLOAD_RESOURCE_TYPE + 1, 1000, {},
                              "X.PAT"));
}

}  // namespace
