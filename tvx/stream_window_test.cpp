#include "tvx/stream_window.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tvx/file_handle.h"
#include "tests/support/temp_dir.h"

namespace {

// Small windows over a file of 1000 bytes: random reads at any offset,
// across window ends and past the file's end, give the file's bytes or
// false, whatever was read before.
TEST(TvxReadWindow, ReadsAnyRangeOrReportsTheEnd) {
  TempDir dir;
  std::mt19937 rng(5);
  std::string contents(1000, '\0');
  for (char& c : contents) c = char(rng());
  std::string path = dir.Write("f", contents);

  for (int slots : {1, 2, 4}) {
    TvxFile file(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(file);
    unsigned char buffer[4 * 64];
    TvxReadWindow window(file.get(), buffer, 64, slots);
    for (int i = 0; i < 5000; ++i) {
      uint64_t pos = rng() % 1100;
      size_t n = rng() % 200;
      if (rng() % 4 == 0) pos = rng() % 2 ? 0 : 999;  // the edges
      unsigned char got[200];
      bool ok = window.Read(pos, n, got);
      bool inside = n == 0 || pos + n <= contents.size();
      ASSERT_EQ(inside, ok) << "pos " << pos << " n " << n;
      if (ok && n > 0) {
        ASSERT_EQ(contents.substr(pos, n), std::string((char*)got, n))
            << "pos " << pos << " n " << n << " slots " << slots;
      }
    }
  }
}

TEST(TvxWriteWindow, PassesBytesOnInOrder) {
  TempDir dir;
  std::string path = dir.Path("out");
  std::string expect;
  {
    TvxFile file(std::fopen(path.c_str(), "wb"));
    unsigned char buffer[16];
    TvxWriteWindow out(file.get(), buffer, sizeof buffer);
    for (size_t n = 0; n <= 16; ++n) {
      unsigned char* p = out.Reserve(n);
      for (size_t i = 0; i < n; ++i) p[i] = uint8_t('a' + (n + i) % 26);
      out.Commit(n);
      for (size_t i = 0; i < n; ++i) expect += char('a' + (n + i) % 26);
    }
    out.Reserve(5);  // reserved but never committed: not written
    out.Flush();
  }
  EXPECT_EQ(expect, dir.Read("out"));
}

}  // namespace
