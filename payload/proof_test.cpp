// The build's check of the payload as it is wired into the build
// (payload/bind.cmake): after mendro's last link it proved every patch
// that the description binds against the installed revision. Its record
// must say so, for the payload the tests find now.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/product/file_rows.h"
#include "tests/product/sample_product.h"
#include "tests/support/process.h"
#include "tvx/crc32.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PayloadProofTest, TheBuildProvedEveryBoundPatchAgainstTheInstalledRevision) {
  const std::string installed = INSTALLED_DIR;
  if (installed.empty())
    GTEST_SKIP() << "configured with -DMENDRO_INSTALLED_DIR= (no installed revision at "
                    "hand): the build proves no patch";
  const std::vector<std::string> record = Lines(ReadHostFile(PAYLOAD_RECORD));
  ASSERT_FALSE(record.empty()) << "no record of the build's check in " PAYLOAD_RECORD
                                  ": the check did not run after mendro's last link";
  EXPECT_EQ("proven against " + installed, record[0]);
  std::vector<std::string> want;
  for (const FileRow& row : kFileRows) {
    if (!row.patched()) continue;
    const std::string patch = PatchPathOf(row.name);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", Crc32File(patch.c_str()));
    want.push_back(std::to_string(row.resourceId) + " " + crc + " " + patch);
  }
  EXPECT_EQ(want, std::vector<std::string>(record.begin() + 1, record.end()));
}

}  // namespace
