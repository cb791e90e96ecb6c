#include "tvx/crc32.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/temp_dir.h"

namespace {

// The checksum one byte at a time: the reference for every faster path.
uint32_t Bytewise(uint32_t crc, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) crc = Crc32Update(p[i], crc);
  return crc;
}

std::vector<unsigned char> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

TEST(Crc32Test, KnownValues) {
  EXPECT_EQ(Crc32String("123456789"), 0xCBF43926u);
  EXPECT_EQ(NameHash("abc"), 0x42237156u);
  EXPECT_EQ(Crc32String(""), 0u);
  EXPECT_EQ(NameHash(""), 0u);
  EXPECT_EQ(Crc32Buffer(0, "", 0), 0u);
  // One letter: the index XORed in after the first step is 0.
  EXPECT_EQ(NameHash("Q"), Crc32String("Q"));
  // A text ends at its first zero byte.
  EXPECT_EQ(Crc32String("abc\0def"), Crc32String("abc"));
}

TEST(Crc32Test, ContinuesFromAnyPrefix) {
  EXPECT_EQ(Crc32Update('c', Crc32String("ab")), Crc32String("abc"));
  std::mt19937 rng(7);
  auto data = RandomBytes(rng, 5000);
  for (size_t cut : {0, 1, 15, 16, 63, 64, 65, 1000, 4999, 5000}) {
    uint32_t whole = Crc32Buffer(0, data.data(), data.size());
    uint32_t head = Crc32Buffer(0, data.data(), cut);
    EXPECT_EQ(Crc32Buffer(head, data.data() + cut, data.size() - cut), whole)
        << "cut " << cut;
  }
}

TEST(Crc32Test, HighBytesCountAsUnsigned) {
  const char text[] = "\xC4\x80\xFF\x7F";
  const unsigned char bytes[] = {0xC4, 0x80, 0xFF, 0x7F};
  EXPECT_EQ(Crc32String(text), Bytewise(0, bytes, 4));
  uint32_t h = 0;
  for (uint32_t i = 0; i < 4; ++i) h = Crc32Update(bytes[i], h) ^ i;
  EXPECT_EQ(NameHash(text), h);
  // Only the low 8 bits of the byte argument count.
  EXPECT_EQ(Crc32Update(0x1C4, 0x12345678), Crc32Update(0xC4, 0x12345678));
}

// The folding path and the table path must agree with the byte-wise step
// for every length, start alignment and starting value.
TEST(Crc32Test, BufferMatchesBytewiseStep) {
  std::mt19937 rng(12345);
  auto data = RandomBytes(rng, 70000);
  std::uniform_int_distribution<size_t> offset(0, 63);
  std::uniform_int_distribution<size_t> small(0, 300);
  std::uniform_int_distribution<size_t> large(0, 69000);
  for (int round = 0; round < 400; ++round) {
    size_t start = offset(rng);
    size_t length = round % 2 ? small(rng) : large(rng);
    uint32_t seed = round % 3 ? uint32_t(rng()) : 0;
    ASSERT_EQ(Crc32Buffer(seed, data.data() + start, length),
              Bytewise(seed, data.data() + start, length))
        << "start " << start << " length " << length;
  }
}

TEST(Crc32Test, FileChecksum) {
  std::mt19937 rng(99);
  // Larger than one read, and not a multiple of one.
  auto data = RandomBytes(rng, (1 << 18) * 3 + 77);
  TempDir dir;
  const std::string file =
      dir.Write("file", std::string(data.begin(), data.end()));
  EXPECT_EQ(Crc32File(file.c_str()), Bytewise(0, data.data(), data.size()));

  EXPECT_EQ(Crc32File(dir.Write("empty", "").c_str()), 0u);
  EXPECT_EQ(Crc32File(dir.Path("no-such-file").c_str()), 0u);
  // A directory opens but cannot be read: no bytes, checksum 0.
  EXPECT_EQ(Crc32File(dir.path().c_str()), 0u);
}

// The stream checksum continues a given checksum from where the stream
// stands to its end.
TEST(Crc32Test, StreamChecksumContinuesFromItsPosition) {
  std::mt19937 rng(7);
  auto data = RandomBytes(rng, (1 << 18) + 999);
  TempDir dir;
  const std::string file =
      dir.Write("file", std::string(data.begin(), data.end()));
  const size_t starts[] = {0, 1, 1 << 18, data.size()};
  for (size_t start : starts) {
    uint32_t seed = Bytewise(0, data.data(), start);
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(0, std::fseek(f, long(start), SEEK_SET));
    EXPECT_EQ(Crc32Stream(seed, f), Bytewise(0, data.data(), data.size()))
        << start;
    std::fclose(f);
  }
}

}  // namespace
