// The header read from memory answers as the header read from a file, for
// every way a patch can be whole, cut or foreign.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/temp_dir.h"
#include "tvx/format.h"
#include "tvx/testing/patch_encoder.h"
#include "tvx/tvx.h"

namespace {

std::string SamplePatch() {
  TestPatch patch;
  patch.author = "Quorvant";
  patch.oldName = "LUMNAXIS.DLL";
  patch.newName = "LUMNAXIS.DLL";
  patch.comment = "level 2";
  patch.Merge("1011", "X");
  patch.Literal("YZ");
  patch.Copy();
  patch.Seal("aXcdYZ", "abcdefgh");
  patch.header.oldCrc = 0x12345678;
  patch.header.newCrc = 0x9ABCDEF0;
  return patch.Encode();
}

// Result and record of both readers, from records full of the same marks.
void ExpectSameAnswer(const std::string& bytes, const std::string& what) {
  SCOPED_TRACE(what);
  TempDir dir;
  TvxHeadInfo fromFile, fromMemory;
  std::memset(&fromFile, 0x7E, sizeof fromFile);
  std::memset(&fromMemory, 0x7E, sizeof fromMemory);
  const int16_t fileResult = TVX_ReadHead(dir.Write("p.pat", bytes).c_str(), &fromFile);
  const int16_t memoryResult = TVX_ReadHeadBuffer(bytes.data(), bytes.size(), &fromMemory);
  EXPECT_EQ(memoryResult, fileResult);
  EXPECT_EQ(std::memcmp(&fromFile, &fromMemory, sizeof fromFile), 0);
}

TEST(ReadHeadBufferTest, AnswersAsTheFileReaderDoes) {
  const std::string patch = SamplePatch();
  ExpectSameAnswer(patch, "whole");
  // Cut anywhere in the header or its strings, and just after them.
  const size_t strings = TVX_HEADER_SIZE + 8 + 12 + 12 + 7;
  for (size_t length = 0; length <= strings + 1 && length <= patch.size(); ++length)
    ExpectSameAnswer(patch.substr(0, length), "cut to " + std::to_string(length));
  std::string lower = patch;
  lower[0] = 't';
  ExpectSameAnswer(lower, "magic in lower case");
  std::string foreign = patch;
  foreign[1] = 'Q';
  ExpectSameAnswer(foreign, "another magic");
  std::string version = patch;
  version[TVX_OFS_VERSION + 3] = '1';
  ExpectSameAnswer(version, "another version");
  std::string longComment = patch;
  longComment[TVX_OFS_COMMENT_LENGTH] = char(0xFF);
  longComment[TVX_OFS_COMMENT_LENGTH + 1] = char(0x0F);
  ExpectSameAnswer(longComment, "comment longer than the record");
}

}  // namespace
