// The build's check of the payload as it is wired into the build
// (payload/bind.cmake): after mendro's last link it proved every patch
// that the description binds against the revision of each earlier level
// it serves. Its record must say so, for the payload the tests find now.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "product/patch_ids.h"
#include "product/payload_rows.h"
#include "tests/product/sample_product.h"
#include "tests/support/process.h"
#include "tvx/crc32.h"

namespace {

std::vector<std::string> Lines(const std::string& text, char end = '\n') {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line, end);) lines.push_back(line);
  return lines;
}

TEST(PayloadProofTest, TheBuildProvedEveryBoundPatchAgainstEachEarlierLevel) {
  const std::string installed = INSTALLED_DIR;
  if (installed.empty())
    GTEST_SKIP() << "configured with -DMENDRO_INSTALLED_DIR= (no installed revision at "
                    "hand): the build proves no patch";
  const std::vector<std::string> record = Lines(ReadHostFile(PAYLOAD_RECORD));
  ASSERT_FALSE(record.empty()) << "no record of the build's check in " PAYLOAD_RECORD
                                  ": the check did not run after mendro's last link";
  // Level 1's folder, then each later earlier level's.
  std::vector<std::string> levels = {"proven against " + installed};
  for (const std::string& level : Lines(EARLIER_LEVEL_DIRS, '|')) {
    const size_t equals = level.find('=');
    levels.push_back("level " + level.substr(0, equals) + " proven against " +
                     level.substr(equals + 1));
  }
  ASSERT_EQ(static_cast<size_t>(PAYLOAD_LEVEL_NUMBER - 1), levels.size());
  ASSERT_GE(record.size(), levels.size());
  EXPECT_EQ(levels, std::vector<std::string>(record.begin(), record.begin() + levels.size()));

  // Every patch the table promises, as the build found it.
  std::vector<std::string> want;
  for (const PayloadRow& row : TablePromise()) {
    if (row.script) continue;
    for (int level = FIRST_LEVEL; level < PAYLOAD_LEVEL_NUMBER; ++level) {
      if (!PatchPromised(row.revisions, level, PAYLOAD_LEVEL_NUMBER)) continue;
      const uint32_t id = PatchId(row.resourceId, level);
      const std::string patch = BoundFilePath(id);
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08X", Crc32File(patch.c_str()));
      want.push_back(std::to_string(id) + " " + crc + " " + patch);
    }
  }
  std::vector<std::string> patches(record.begin() + levels.size(), record.end());
  std::sort(want.begin(), want.end());
  std::sort(patches.begin(), patches.end());
  EXPECT_EQ(want, patches);
}

}  // namespace
