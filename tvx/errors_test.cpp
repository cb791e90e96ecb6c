#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tvx/testing/patch_encoder.h"
#include "tests/support/temp_dir.h"
#include "tvx/tvx.h"

namespace {

// The engine's state as a process starts: the check runs in a fresh copy
// of this program (the "threadsafe" style executes it anew), so it holds in
// any test order.
TEST(TvxErrors, LastErrorIsOkBeforeAnyApply) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool ok = std::string(TVX_GetErrorText()) == "OK!";
        std::fprintf(stderr, "last error: %s\n", TVX_GetErrorText());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "last error: OK!");
}

TEST(TvxErrors, EveryCodeHasItsText) {
  struct Case {
    TvxError code;
    const char* text;
  } cases[] = {
      {-1, "Can't run more than one patch in the same time!"},
      {0, "OK!"},
      {1, "Out of memory!"},
      {2, "Can't open TVX file!"},
      {3, "Invalid TVX file!"},
      {4, "TVX file version mismatch!"},
      {6, "Incorrect OLD file!"},
      {7, "Can't open OLD file!"},
      {8, "Can't create NEW file!"},
      {9, "General failure: NEW file corrupted!"},
      {10, "OLD and NEW can't be the same file!"},
      {11, "NEW file was already patched!"},
      {12, "Wrong password!"},
      // Codes the table does not list.
      {-2, "Internal error!"},
      {5, "Internal error!"},
      {13, "Internal error!"},
      {-100, "Internal error!"},
      {32767, "Internal error!"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(c.text, TVX_ErrorText(c.code)) << "code " << c.code;
}

// The last error belongs to the last apply; reading headers in between
// does not change it.
TEST(TvxErrors, LastErrorStaysUntilTheNextApply) {
  TempDir dir;
  TestPatch p;
  p.Copy();
  p.Seal("abcd", "abcd");
  std::string patch = dir.Write("p.pat", p.Encode());
  std::string old = dir.Write("old", "wxyz");  // not the patch's OLD

  EXPECT_EQ(TVX_ERR_WRONG_OLD, TVX_Apply(patch.c_str(), old.c_str(),
                                         dir.Path("new").c_str()));
  TvxHeadInfo info;
  EXPECT_EQ(TVX_HEAD_OK, TVX_ReadHead(patch.c_str(), &info));
  EXPECT_EQ(TVX_HEAD_NO_FILE,
            TVX_ReadHead(dir.Path("missing").c_str(), &info));
  EXPECT_STREQ("Incorrect OLD file!", TVX_GetErrorText());

  EXPECT_EQ(TVX_ERR_OPEN_PATCH, TVX_Apply(dir.Path("missing").c_str(),
                                          old.c_str(),
                                          dir.Path("new").c_str()));
  EXPECT_STREQ("Can't open TVX file!", TVX_GetErrorText());
}

}  // namespace
