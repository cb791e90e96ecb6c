#include "os/file_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "tests/support/temp_dir.h"

namespace {

class FileMapTest : public testing::Test {
 protected:
  TempDir tmp_;
  const std::string contents_ = std::string(10000, 'x') + "the end";
  const std::string path_ = tmp_.Write("mapped", contents_);
};

// The mapping holds the file's bytes and outlives the stream; moved, it
// goes with its new owner.
TEST_F(FileMapTest, MapsTheBytesOfAnOpenFile) {
  OsFileMap map;
  {
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(map.Map(f, contents_.size()));
    std::fclose(f);
  }
  ASSERT_EQ(map.size(), contents_.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.data()), map.size()),
            contents_);
  OsFileMap moved(std::move(map));
  EXPECT_EQ(map.data(), nullptr);
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(moved.data()[contents_.size() - 1], 'd');
}

// A stream without a file behind it, and an empty range, are not mapped:
// the caller reads instead.
TEST_F(FileMapTest, RefusesWhatCannotBeMapped) {
  char buffer[] = "in memory";
  std::FILE* memory = fmemopen(buffer, sizeof buffer, "rb");
  ASSERT_NE(memory, nullptr);
  OsFileMap map;
  EXPECT_FALSE(map.Map(memory, sizeof buffer));
  std::fclose(memory);
  EXPECT_EQ(map.data(), nullptr);

  std::FILE* f = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(map.Map(f, 0));
  EXPECT_FALSE(map.Map(nullptr, 10));
  std::fclose(f);
}

}  // namespace
