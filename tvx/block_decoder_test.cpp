// The engine's block loop against the plain reference decoder, on random
// patches of every block kind, block size and password state.
#include <gtest/gtest.h>

#include <random>

#include "tvx/crc32.h"
#include "tvx/format.h"
#include "tvx/testing/random_patch.h"
#include "tests/support/temp_dir.h"
#include "tvx/tvx.h"

namespace {

// Each round writes a random patch and OLD to files, runs TVX_Apply on them and compares the NEW
// it leaves with the bytes the case expects. One generator serves all rounds, so a failing round
// is reproduced by its seed and every round before it.
void ExpectSameAsReference(bool malformed, int rounds, unsigned seed) {
  TempDir dir;
  std::mt19937 rng(seed);
  TVX_SetProgress(nullptr, 100);
  for (int i = 0; i < rounds; ++i) {
    RandomPatchCase c = MakeRandomPatch(rng, malformed);
    std::string patch = dir.Write("p.pat", c.patch);
    std::string old = dir.Write("old", c.old);
    // Without this, the previous round's NEW could satisfy the read below or fail the check that a
    // refused patch leaves no file.
    std::remove(dir.Path("new").c_str());
    TVX_SetPassword(c.password.c_str());
    uint32_t newCrc = Crc32Buffer(0, c.expected.data(), c.expected.size());
    TvxError result = TVX_Apply(patch.c_str(), old.c_str(),
                                dir.Path("new").c_str());
    SCOPED_TRACE(testing::Message() << "round " << i << " seed " << seed);
    // An empty NEW has CRC-32 0, for example; such a round ends without comparing output.
    if (newCrc == 0 && result == TVX_ERR_ALREADY_PATCHED) continue;
    if (result == TVX_ERR_BAD_PATCH) {
      // Refused only for a NEW size its control stream cannot describe.
      ASSERT_GE(c.patch.size(), size_t(TVX_HEADER_SIZE));
      TvxHeader h;
      TvxHeaderDecode(reinterpret_cast<const unsigned char*>(c.patch.data()), &h);
      ASSERT_GT(h.newSize, TvxMostNewBytesOfControl(h));
      ASSERT_FALSE(dir.Exists("new"));
      continue;
    }
    std::string got = dir.Read("new");
    ASSERT_EQ(c.expected.size(), got.size());
    ASSERT_TRUE(c.expected == got);
    // An incomplete case may end in a checksum error, but its bytes must already have matched
    // above.
    if (c.complete) ASSERT_EQ(TVX_OK, result);
    else ASSERT_TRUE(result == TVX_OK || result == TVX_ERR_NEW_CORRUPT) << result;
  }
}

TEST(BlockDecoder, ValidPatchesMatchReference) {
  ExpectSameAsReference(false, 300, 1);
}

TEST(BlockDecoder, ShortPatchesStopWhereReferenceStops) {
  ExpectSameAsReference(true, 300, 2);
}

}  // namespace
