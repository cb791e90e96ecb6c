#include "tvx/stream_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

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

  // Heads shorter than the file, as long, and longer.
  for (size_t head : {size_t(0), size_t(100), size_t(1000), size_t(1200)})
  for (int slots : {1, 2, 4}) {
    TvxFile file(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(file);
    unsigned char buffer[4 * 64];
    std::vector<unsigned char> headBuffer(head);
    TvxFileInput input(file.get());
    TvxReadWindow window(&input, buffer, 64, slots);
    if (head > 0) window.PinHead(headBuffer.data(), head);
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
            << "pos " << pos << " n " << n << " slots " << slots
            << " head " << head;
      }
    }
  }
}

// A stream over a file that counts the bytes the window reads from it and
// the seeks it makes.
struct CountingFile {
  std::FILE* file;
  size_t bytesRead = 0;
  int seeks = 0;
};

ssize_t CountRead(void* cookie, char* buf, size_t size) {
  auto* c = static_cast<CountingFile*>(cookie);
  size_t got = std::fread(buf, 1, size, c->file);
  c->bytesRead += got;
  return ssize_t(got);
}

int CountSeek(void* cookie, off64_t* offset, int whence) {
  auto* c = static_cast<CountingFile*>(cookie);
  ++c->seeks;
  if (std::fseek(c->file, long(*offset), whence) != 0) return -1;
  *offset = std::ftell(c->file);
  return 0;
}

// An unbuffered stream over the file at path that counts what is read
// through it.
struct CountedStream {
  explicit CountedStream(const std::string& path)
      : raw(std::fopen(path.c_str(), "rb")), counting{raw.get()} {
    cookie_io_functions_t io = {CountRead, nullptr, CountSeek, nullptr};
    if (raw) file.reset(fopencookie(&counting, "rb", io));
    if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  }
  CountedStream(const CountedStream&) = delete;
  CountedStream& operator=(const CountedStream&) = delete;

  TvxFile raw;
  CountingFile counting;
  TvxFile file;  // closed before raw
};

// Jumps all over the pinned head read the file once, with at most one
// seek, where the windows alone seek and read again for nearly every jump.
TEST(TvxReadWindow, PinnedHeadIsReadOnce) {
  TempDir dir;
  std::mt19937 rng(7);
  std::string contents(200000, '\0');
  for (char& c : contents) c = char(rng());
  std::string path = dir.Write("f", contents);

  for (bool pinned : {false, true}) {
    CountedStream stream(path);
    ASSERT_TRUE(stream.file);
    const CountingFile& counting = stream.counting;
    unsigned char buffer[4 * 4096];
    std::vector<unsigned char> head(contents.size());
    TvxFileInput input(stream.file.get());
    TvxReadWindow window(&input, buffer, 4096, 4);
    if (pinned) window.PinHead(head.data(), head.size());
    for (int i = 0; i < 1000; ++i) {
      uint64_t pos = rng() % (contents.size() - 4);
      unsigned char got[4];
      ASSERT_TRUE(window.Read(pos, 4, got));
      ASSERT_EQ(contents.substr(pos, 4), std::string((char*)got, 4));
    }
    if (pinned) {
      EXPECT_EQ(counting.bytesRead, contents.size());
      EXPECT_LE(counting.seeks, 1);
    } else {
      EXPECT_GT(counting.seeks, 500);
    }
  }
}

// A kept head is served as given, without reading the file for it; the
// bytes beyond it come from the file, also in a read that spans both.
TEST(TvxReadWindow, KeptHeadIsServedWithoutReadingIt) {
  TempDir dir;
  std::string contents(5000, '\0');
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = char('a' + i % 26);
  std::string path = dir.Write("f", contents);
  // The kept bytes differ from the file's: what is served shows its source.
  std::string kept = contents.substr(0, 1000);
  for (char& c : kept) c = char(c - 'a' + 'A');

  CountedStream stream(path);
  ASSERT_TRUE(stream.file);
  unsigned char buffer[2 * 256];
  TvxFileInput input(stream.file.get());
  TvxReadWindow window(&input, buffer, 256, 2);
  window.KeepHead(reinterpret_cast<unsigned char*>(&kept[0]), kept.size());

  std::string expect = kept + contents.substr(kept.size());
  const struct {
    uint64_t pos;
    size_t n;
  } reads[] = {{0, 10}, {990, 10}, {500, 1}, {1000, 10}, {995, 10}, {4990, 10}};
  for (const auto& r : reads) {
    unsigned char got[16];
    ASSERT_TRUE(window.Read(r.pos, r.n, got)) << r.pos;
    EXPECT_EQ(expect.substr(r.pos, r.n), std::string((char*)got, r.n))
        << r.pos;
  }
  // Only bytes beyond the head were read from the file.
  unsigned char got[16];
  EXPECT_FALSE(window.Read(4995, 10, got));
  EXPECT_LE(stream.counting.bytesRead, contents.size() - kept.size());
}

// The window's checksum is that of the bytes the file received, as long
// as the stream took them all.
TEST(TvxWriteWindow, ChecksumsWhatItHandsOn) {
  TempDir dir;
  std::string path = dir.Write("out", "");
  for (const char* mode : {"wb", "rb"}) {
    std::string handed;
    uint32_t crc;
    bool allTaken;
    {
      TvxFile file(std::fopen(path.c_str(), mode));
      ASSERT_TRUE(file);
      std::setvbuf(file.get(), nullptr, _IONBF, 0);
      unsigned char buffer[16];
      TvxFileOutput output(file.get());
      TvxWriteWindow out(&output, buffer, sizeof buffer);
      for (size_t n = 0; n <= 16; ++n) {
        unsigned char* p = out.Reserve(n);
        for (size_t i = 0; i < n; ++i) p[i] = uint8_t('A' + (n * i) % 26);
        out.Commit(n);
        handed.append(reinterpret_cast<char*>(p), n);
      }
      out.Flush();
      crc = out.Checksum();
      allTaken = out.AllTaken();
    }
    EXPECT_EQ(Crc32Buffer(0, handed.data(), handed.size()), crc) << mode;
    if (std::string(mode) == "wb") {
      EXPECT_TRUE(allTaken);
      EXPECT_EQ(handed, dir.Read("out"));
    } else {
      EXPECT_FALSE(allTaken);  // a stream that cannot write takes nothing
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
    TvxFileOutput output(file.get());
    TvxWriteWindow out(&output, buffer, sizeof buffer);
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
