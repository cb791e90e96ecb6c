/*
 * Checks the header reader through files on disk: a good patch is built in memory, a test may bend
 * part of it, and the encoded bytes go to a file that is read back into a record. The record
 * starts out filled with known marks and texts, so a test sees both what a call wrote and what it
 * left alone. Three outcomes are told apart: a full record, numbers without strings, and no change
 * at all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tvx/testing/patch_encoder.h"
#include "tests/support/temp_dir.h"
#include "tvx/tvx.h"

namespace {

class ReadHeadTest : public ::testing::Test {
 protected:
  ReadHeadTest() {
    patch_.author = "Quorvant";
    patch_.oldName = "LUMNAXIS.DLL";
    patch_.newName = "LUMNAXIS.DLL";
    patch_.comment = "level 2";
    patch_.Merge("1011", "X");
    patch_.Literal("YZ");
    patch_.Copy();
    patch_.Seal("aXcdYZ", "abcdefgh");
    patch_.header.oldCrc = 0x12345678;
    // A record full of marks, to see what a call leaves alone.
    std::memset(&info_, 0x7E, sizeof info_);
    std::strcpy(info_.author, "earlier author");
    std::strcpy(info_.oldName, "EARLIER.OLD");
    std::strcpy(info_.newName, "EARLIER.NEW");
    std::strcpy(info_.comment, "earlier comment");
    // memcpy takes padding bytes along, which the whole-record comparison in Untouched needs; a
    // plain assignment need not keep them.
    std::memcpy(&marked_, &info_, sizeof info_);
  }

  // Overwrites the same file on each call and does not reset info_, so a second call starts from
  // what the first one left.
  int16_t Read(const std::string& bytes) {
    return TVX_ReadHead(dir_.Write("p.pat", bytes).c_str(), &info_);
  }
  bool Untouched() const {
    return std::memcmp(&info_, &marked_, sizeof info_) == 0;
  }

  TempDir dir_;
  TestPatch patch_;
  TvxHeadInfo info_;
  TvxHeadInfo marked_;
};

TEST_F(ReadHeadTest, ValidPatchFillsAllFields) {
  ASSERT_EQ(TVX_HEAD_OK, Read(patch_.Encode()));
  EXPECT_STREQ("1.50", info_.version);
  EXPECT_STREQ("Quorvant", info_.author);
  EXPECT_STREQ("LUMNAXIS.DLL", info_.oldName);
  EXPECT_STREQ("LUMNAXIS.DLL", info_.newName);
  EXPECT_STREQ("level 2", info_.comment);
  EXPECT_EQ(0x12345678u, info_.oldCrc);
  EXPECT_EQ(4, info_.blockSize);
  EXPECT_EQ(3u, info_.blockCount);
  EXPECT_EQ(0, info_.hasPassword);
}

TEST_F(ReadHeadTest, EmptyStringsAreEmptyTexts) {
  patch_.author = patch_.oldName = patch_.newName = patch_.comment = "";
  patch_.Seal("aXcdYZ", "abcdefgh");
  ASSERT_EQ(TVX_HEAD_OK, Read(patch_.Encode()));
  EXPECT_STREQ("", info_.author);
  EXPECT_STREQ("", info_.oldName);
  EXPECT_STREQ("", info_.newName);
  EXPECT_STREQ("", info_.comment);
}

TEST_F(ReadHeadTest, LongestStringsFit) {
  // 255 characters and a NUL fill the reader's 256-byte buffers; for the comment, 2047 is the
  // longest accepted, and RefusedFilesLeaveRecord has 2048 refused.
  patch_.author = std::string(255, 'a');
  patch_.oldName = std::string(255, 'o');
  patch_.newName = std::string(255, 'n');
  patch_.comment = std::string(2047, 'c');
  patch_.Seal("aXcdYZ", "abcdefgh");
  ASSERT_EQ(TVX_HEAD_OK, Read(patch_.Encode()));
  EXPECT_EQ(patch_.author, info_.author);
  EXPECT_EQ(patch_.oldName, info_.oldName);
  EXPECT_EQ(patch_.newName, info_.newName);
  EXPECT_EQ(patch_.comment, info_.comment);
}

TEST_F(ReadHeadTest, HasPasswordForEveryNonzeroCrc) {
  // 0x80000000 would pass for no password if the value were cut to its low 16 bits, and would be
  // negative if taken as signed.
  for (uint32_t crc : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
    patch_.header.passwordCrc = crc;
    ASSERT_EQ(TVX_HEAD_OK, Read(patch_.Encode()));
    EXPECT_EQ(crc != 0 ? 1 : 0, info_.hasPassword) << crc;
  }
}

TEST_F(ReadHeadTest, MissingFileGivesZeroAndLeavesRecord) {
  EXPECT_EQ(TVX_HEAD_NO_FILE,
            TVX_ReadHead(dir_.Path("absent.pat").c_str(), &info_));
  EXPECT_TRUE(Untouched());
}

TEST_F(ReadHeadTest, MagicInSmallLettersIsAccepted) {
  std::memcpy(patch_.header.magic, "tVx", 4);
  EXPECT_EQ(TVX_HEAD_OK, Read(patch_.Encode()));
  EXPECT_STREQ("LUMNAXIS.DLL", info_.oldName);
}

// Not a patch, or not one this reader can use whole: -1, record untouched.
TEST_F(ReadHeadTest, RefusedFilesLeaveRecord) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  TestPatch badMagic = patch_;
  std::memcpy(badMagic.header.magic, "TVXX", 4);
  TestPatch noMagic = patch_;
  // The literal supplies NUL, V, X, NUL: the last byte is right, so the refusal comes from the
  // first letter alone.
  std::memcpy(noMagic.header.magic, "\0VX", 4);
  TestPatch longComment = patch_;
  longComment.comment = std::string(2048, 'c');
  longComment.Seal("aXcdYZ", "abcdefgh");
  std::string valid = patch_.Encode();
  // 167 in all: header 128, author 8, both names 12 each, comment 7. A cut to 130 leaves two bytes
  // of the author; 166 lacks only the comment's last byte.
  size_t stringsEnd = 128 + 8 + 12 + 12 + 7;
  Case cases[] = {
      {"magic without its NUL", badMagic.Encode()},
      {"empty magic", noMagic.Encode()},
      {"empty file", ""},
      {"ends inside the header", valid.substr(0, 127)},
      {"ends inside the author", valid.substr(0, 130)},
      {"ends inside the comment", valid.substr(0, stringsEnd - 1)},
      {"comment longer than its field", longComment.Encode()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TVX_HEAD_BAD_MAGIC, Read(c.bytes)) << c.what;
    EXPECT_TRUE(Untouched()) << c.what;
  }
  // A file that ends right after its strings is read whole.
  EXPECT_EQ(TVX_HEAD_OK, Read(valid.substr(0, stringsEnd)));
  // The comment comes last in file order, so its full text shows that reading reached the final
  // byte.
  EXPECT_STREQ("level 2", info_.comment);
}

// Another version: the numbers and the version text, strings as before.
TEST_F(ReadHeadTest, OtherVersionFillsNumbersOnly) {
  std::memcpy(patch_.header.version, "1.49", 5);
  patch_.header.passwordCrc = 77;
  ASSERT_EQ(TVX_HEAD_BAD_VERSION, Read(patch_.Encode()));
  EXPECT_STREQ("1.49", info_.version);
  EXPECT_EQ(0x12345678u, info_.oldCrc);
  EXPECT_EQ(4, info_.blockSize);
  EXPECT_EQ(3u, info_.blockCount);
  EXPECT_EQ(1, info_.hasPassword);
  EXPECT_STREQ("earlier author", info_.author);
  EXPECT_STREQ("EARLIER.OLD", info_.oldName);
  EXPECT_STREQ("EARLIER.NEW", info_.newName);
  EXPECT_STREQ("earlier comment", info_.comment);
}

TEST_F(ReadHeadTest, VersionWithoutItsNulIsAnotherVersionCutToFour) {
  // Five characters leave no room for the NUL, so the five-byte comparison fails although the text
  // cut to four reads "1.50".
  std::memcpy(patch_.header.version, "1.501", 5);
  ASSERT_EQ(TVX_HEAD_BAD_VERSION, Read(patch_.Encode()));
  EXPECT_STREQ("1.50", info_.version);
  // Here the copy stops at the NUL after three characters, and the terminator replaces the '0'
  // left by the call before.
  std::memcpy(patch_.header.version, "1.5\0\0", 5);
  ASSERT_EQ(TVX_HEAD_BAD_VERSION, Read(patch_.Encode()));
  EXPECT_STREQ("1.5", info_.version);
}

}  // namespace
