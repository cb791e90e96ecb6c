#include "tvx/builder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/temp_dir.h"
#include "tvx/block_costs.h"
#include "tvx/block_planner.h"
#include "tvx/block_size_choice.h"
#include "tvx/control_writer.h"
#include "tvx/crc32.h"
#include "tvx/format.h"
#include "tvx/testing/patch_bits.h"
#include "tvx/tvx.h"

namespace {

using namespace tvx_builder;

using Bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// A reference reader of patches, written plainly from the layout, that also
// checks every layout rule a built patch must keep.

uint32_t Get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Get32(const Bytes& b, size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

struct Decoded {
  std::string fault;  // empty when the patch decoded and kept every rule
  Bytes out;
  uint32_t seekBlocks = 0, mergeBlocks = 0, literalBlocks = 0;
};

Decoded Decode(const Bytes& patch, const Bytes& old,
               const std::string& password = "") {
  Decoded d;
  auto fail = [&d](std::string why) {
    d.fault = std::move(why);
    return d;
  };
  if (patch.size() < TVX_HEADER_SIZE) return fail("short header");
  if (std::memcmp(patch.data(), "TVX\0001.50\0", 9) != 0)
    return fail("magic or version");
  const size_t blockSize = Get16(patch, TVX_OFS_BLOCK_SIZE);
  const uint32_t newSize = Get32(patch, TVX_OFS_NEW_SIZE);
  const uint32_t controlLength = Get32(patch, TVX_OFS_CONTROL_LENGTH);
  const uint32_t blockCount = Get32(patch, TVX_OFS_BLOCK_COUNT);
  const uint32_t dataOffset = Get32(patch, TVX_OFS_DATA_OFFSET);
  const uint32_t passwordCrc = Get32(patch, TVX_OFS_PASSWORD_CRC);
  const size_t controlOffset =
      TVX_HEADER_SIZE + patch[TVX_OFS_AUTHOR_LENGTH] +
      patch[TVX_OFS_OLD_NAME_LENGTH] + patch[TVX_OFS_NEW_NAME_LENGTH] +
      Get16(patch, TVX_OFS_COMMENT_LENGTH);

  if (blockSize < 1 || blockSize > 256) return fail("block size");
  if (dataOffset != controlOffset + controlLength) return fail("rule 1");
  if (blockCount != (uint64_t(newSize) + blockSize - 1) / blockSize + 1)
    return fail("rule 2");
  if (dataOffset > patch.size()) return fail("short control stream");
  if (passwordCrc != 0 && Crc32String(password.c_str()) != passwordCrc)
    return fail("password");
  const unsigned char key =
      passwordCrc ? static_cast<unsigned char>(NameHash(password.c_str())) : 0;

  PatchBits bits(patch.data() + controlOffset, controlLength, key);
  size_t literal = dataOffset;
  size_t pos = 0;
  unsigned lastOpcode = 0;
  size_t lastLength = 0;
  for (uint32_t b = 0; b < blockCount; ++b) {
    size_t L = std::min<size_t>(blockSize, newSize - d.out.size());
    unsigned opcode = bits.TakeKind();
    if (opcode == BLOCK_SEEK_COPY) {
      pos = bits.TakeNumber(24);
      ++d.seekBlocks;
    }
    if (opcode == BLOCK_LITERAL) {
      if (literal + L > patch.size()) return fail("short literal data");
      d.out.insert(d.out.end(), &patch[literal], &patch[literal] + L);
      literal += L;
      ++d.literalBlocks;
    } else {
      if (pos > old.size() || L > old.size() - pos)
        return fail("reads past OLD");
      for (size_t j = 0; j < L; ++j) {
        bool keep = opcode != BLOCK_MERGE || bits.Take();
        if (keep) {
          d.out.push_back(old[pos + j]);
        } else {
          if (literal >= patch.size()) return fail("short literal data");
          d.out.push_back(patch[literal++]);
        }
      }
      pos += L;
      if (opcode == BLOCK_MERGE) ++d.mergeBlocks;
    }
    if (bits.overrun()) return fail("control stream overrun");
    lastOpcode = opcode;
    lastLength = L;
  }
  if (lastOpcode != BLOCK_COPY || lastLength != 0) return fail("rule 2 end");
  if ((bits.used() + 7) / 8 != controlLength) return fail("rule 3 length");
  while (bits.used() < size_t(controlLength) * 8)
    if (bits.Take()) return fail("rule 3 unused bits");
  if (literal != patch.size()) return fail("rule 4");
  if (Get32(patch, TVX_OFS_OLD_CRC) != Crc32Buffer(0, old.data(), old.size()))
    return fail("oldCrc");
  if (Get32(patch, TVX_OFS_NEW_CRC) !=
      Crc32Buffer(0, d.out.data(), d.out.size()))
    return fail("newCrc");
  return d;
}

// ---------------------------------------------------------------------------
// Files, and the engine's applier.

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

Bytes ReadFile(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return b;
}

// NEW as the engine's TVX_Apply rebuilds it from OLD and the patch; fails
// the test when the engine refuses. An empty NEW counts as already in
// place where no file is: its checksum is that of a missing file.
Bytes ApplyWithEngine(const Bytes& patch, const Bytes& old,
                      const std::string& password) {
  const bool emptyNew = Get32(patch, TVX_OFS_NEW_SIZE) == 0;
  TempDir dir;
  std::string oldPath = dir.Path("OLD"), patchPath = dir.Path("PATCH");
  std::string newPath = dir.Path("NEW");
  WriteFile(oldPath, old);
  WriteFile(patchPath, patch);
  TVX_SetPassword(password.c_str());
  TvxError result =
      TVX_Apply(patchPath.c_str(), oldPath.c_str(), newPath.c_str());
  EXPECT_EQ(result, emptyNew ? TVX_ERR_ALREADY_PATCHED : TVX_OK)
      << TVX_ErrorText(result);
  return ReadFile(newPath);
}

// ---------------------------------------------------------------------------
// Sample files: binary-like content and the edits of a real release.

Bytes BinaryLike(std::mt19937& rng, size_t size) {
  Bytes b;
  b.reserve(size);
  while (b.size() < size) {
    switch (rng() % 4) {
      case 0:  // random code-like bytes
        for (int i = rng() % 200; i-- > 0;) b.push_back(uint8_t(rng()));
        break;
      case 1:  // zero padding
        b.insert(b.end(), rng() % 64, 0);
        break;
      case 2: {  // a table of records with counters
        uint32_t base = rng();
        for (int i = rng() % 16; i-- > 0;) {
          for (int k = 0; k < 4; ++k) b.push_back(uint8_t(base >> (8 * k)));
          base += 16;
        }
        break;
      }
      default: {  // text
        static const char* words[] = {"Lumenar ", "module ", "error ",
                                      "%s: ", "\r\n", "LUMNCORE "};
        for (int i = rng() % 8; i-- > 0;) {
          const char* w = words[rng() % 6];
          b.insert(b.end(), w, w + std::strlen(w));
        }
      }
    }
  }
  b.resize(size);
  return b;
}

Bytes Edited(std::mt19937& rng, Bytes b, int edits) {
  for (int e = 0; e < edits && !b.empty(); ++e) {
    size_t at = rng() % b.size();
    size_t run = 1 + rng() % std::min<size_t>(300, b.size() - at);
    switch (rng() % 4) {
      case 0:  // edited bytes
        for (int i = 1 + rng() % 6; i-- > 0;) b[rng() % b.size()] ^= 0x5A;
        break;
      case 1: {  // insertion
        Bytes extra = BinaryLike(rng, 1 + rng() % 300);
        b.insert(b.begin() + at, extra.begin(), extra.end());
        break;
      }
      case 2:  // deletion
        b.erase(b.begin() + at, b.begin() + at + run);
        break;
      default: {  // moved run
        Bytes moved(b.begin() + at, b.begin() + at + run);
        b.erase(b.begin() + at, b.begin() + at + run);
        size_t to = rng() % (b.size() + 1);
        b.insert(b.begin() + to, moved.begin(), moved.end());
      }
    }
  }
  return b;
}

Bytes MustBuild(const Bytes& old, const Bytes& neu,
                const TvxBuildOptions& options = {},
                TvxBuildStats* stats = nullptr) {
  Bytes patch;
  std::string error;
  EXPECT_TRUE(TvxBuild(old.data(), old.size(), neu.data(), neu.size(),
                       options, &patch, stats, &error))
      << error;
  return patch;
}

// Build, read back through the reference reader and through the engine,
// compare both with NEW.
void ExpectRoundTrip(const Bytes& old, const Bytes& neu,
                     const TvxBuildOptions& options = {}) {
  Bytes patch = MustBuild(old, neu, options);
  Decoded d = Decode(patch, old, options.password.substr(0, 127));
  ASSERT_EQ(d.fault, "");
  ASSERT_TRUE(d.out == neu) << "NEW differs";
  ASSERT_TRUE(ApplyWithEngine(patch, old, options.password) == neu)
      << "NEW from the engine differs";
}

// ---------------------------------------------------------------------------

class EveryBlockSize : public testing::TestWithParam<unsigned> {};

TEST_P(EveryBlockSize, RoundTripsReleaseEdits) {
  TvxBuildOptions options;
  options.blockSize = GetParam();
  std::mt19937 rng(GetParam());
  for (int round = 0; round < 6; ++round) {
    Bytes old = BinaryLike(rng, 1000 + rng() % 40000);
    Bytes neu = Edited(rng, old, 1 + round * 4);
    options.password = round % 2 ? "Secret of round " + std::to_string(round)
                                 : "";
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectRoundTrip(old, neu, options);
  }
}

TEST_P(EveryBlockSize, EmptyAndWholeBlockSizes) {
  TvxBuildOptions options;
  options.blockSize = GetParam();
  std::mt19937 rng(GetParam() + 1000);
  Bytes some = BinaryLike(rng, 3000);
  Bytes whole = BinaryLike(rng, GetParam() * 37);
  ExpectRoundTrip({}, some, options);   // empty OLD: literal only
  ExpectRoundTrip(some, {}, options);   // empty NEW
  ExpectRoundTrip(some, whole, options);
  ExpectRoundTrip(whole, whole, options);
  ExpectRoundTrip(some, Bytes(some.begin(), some.begin() + 1), options);
}

INSTANTIATE_TEST_SUITE_P(Builder, EveryBlockSize,
                         testing::Values(1u, 2u, 3u, 4u, 7u, 64u, 255u, 256u));

TEST(BuilderTest, EmptyNewIsOneCopyBlockOfLengthZero) {
  TvxBuildOptions options;
  options.oldName = "OLD.DLL";
  Bytes patch = MustBuild({1, 2, 3}, {}, options);
  ASSERT_EQ(patch.size(), TVX_HEADER_SIZE + 7 + 1);
  EXPECT_EQ(Get32(patch, TVX_OFS_BLOCK_COUNT), 1u);
  EXPECT_EQ(Get32(patch, TVX_OFS_CONTROL_LENGTH), 1u);
  EXPECT_EQ(Get32(patch, TVX_OFS_NEW_CRC), 0u);
  EXPECT_EQ(patch.back(), 0x00);
}

// A build told of its progress reports NEW's bytes planned, rising from 0
// to NEW's size with steps between, and writes the patch it writes untold.
TEST(BuilderTest, ProgressRisesToNewSize) {
  std::mt19937 rng(37);
  Bytes old = BinaryLike(rng, 600000);
  Bytes neu = Edited(rng, old, 40);
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  TvxBuildOptions options;
  options.chooseBlockSize = true;
  const Bytes untold = MustBuild(old, neu, options);
  options.progress.context = &calls;
  options.progress.callback = [](void* context, uint64_t done,
                                 uint64_t total) {
    static_cast<std::vector<std::pair<uint64_t, uint64_t>>*>(context)
        ->push_back({done, total});
  };
  EXPECT_EQ(MustBuild(old, neu, options), untold);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().first, 0u);
  EXPECT_EQ(calls.back().first, neu.size());
  bool between = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, neu.size());
    if (i > 0) {
      EXPECT_GT(calls[i].first, calls[i - 1].first);
    }
    between |= calls[i].first > 0 && calls[i].first < neu.size();
  }
  EXPECT_TRUE(between);
}

TEST(BuilderTest, HeaderFields) {
  TvxBuildOptions options;
  options.author = "Quorvant";
  options.oldName = "LUMNAXIS.DLL";
  options.newName = "LUMNAXIS.DLL";
  options.comment = "level 2";
  options.newWriteTime = 830000000;
  options.newAccessTime = 830000002;
  options.blockSize = 7;
  Bytes old(100, 'a'), neu(150, 'b');
  Bytes patch = MustBuild(old, neu, options);
  const char strings[] = "QuorvantLUMNAXIS.DLLLUMNAXIS.DLLlevel 2";
  const size_t stringsLength = sizeof strings - 1;
  EXPECT_EQ(std::memcmp(patch.data(), "TVX\0" "1.50\0", 9), 0);
  EXPECT_EQ(std::memcmp(&patch[TVX_HEADER_SIZE], strings, stringsLength), 0);
  EXPECT_EQ(patch[TVX_OFS_AUTHOR_LENGTH], 8);
  EXPECT_EQ(patch[TVX_OFS_OLD_NAME_LENGTH], 12);
  EXPECT_EQ(patch[TVX_OFS_NEW_NAME_LENGTH], 12);
  EXPECT_EQ(Get16(patch, TVX_OFS_COMMENT_LENGTH), 7u);
  EXPECT_EQ(Get32(patch, TVX_OFS_OLD_CRC), Crc32Buffer(0, old.data(), 100));
  EXPECT_EQ(Get32(patch, TVX_OFS_NEW_CRC), Crc32Buffer(0, neu.data(), 150));
  EXPECT_EQ(Get32(patch, TVX_OFS_NEW_WRITE_TIME), 830000000u);
  EXPECT_EQ(Get32(patch, TVX_OFS_NEW_ACCESS_TIME), 830000002u);
  EXPECT_EQ(Get16(patch, TVX_OFS_BLOCK_SIZE), 7u);
  EXPECT_EQ(Get32(patch, TVX_OFS_NEW_SIZE), 150u);
  EXPECT_EQ(Get32(patch, TVX_OFS_BLOCK_COUNT), 22u + 1);
  EXPECT_EQ(Get32(patch, TVX_OFS_PASSWORD_CRC), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&patch[TVX_OFS_BUILDER_TEXT]),
               "Mendro tvx");
  EXPECT_EQ(patch[TVX_HEADER_SIZE - 1], 0);
  EXPECT_EQ(Decode(patch, old).fault, "");

  // As the engine's header reader sees it.
  TempDir dir;
  std::string path = dir.Path("P.TVX");
  WriteFile(path, patch);
  TvxHeadInfo info{};
  ASSERT_EQ(TVX_ReadHead(path.c_str(), &info), TVX_HEAD_OK);
  EXPECT_STREQ(info.version, "1.50");
  EXPECT_STREQ(info.author, "Quorvant");
  EXPECT_STREQ(info.oldName, "LUMNAXIS.DLL");
  EXPECT_STREQ(info.newName, "LUMNAXIS.DLL");
  EXPECT_STREQ(info.comment, "level 2");
  EXPECT_EQ(info.oldCrc, Crc32Buffer(0, old.data(), 100));
  EXPECT_EQ(info.blockSize, 7);
  EXPECT_EQ(info.blockCount, 23u);
  EXPECT_EQ(info.hasPassword, 0);
}

// The block kinds chosen for the typical edits, block size 4.
TEST(BuilderTest, ChoosesTheCheapestKinds) {
  std::mt19937 rng(5);
  // Random bytes without zeros: every run is found in one place only.
  Bytes old(20000);
  for (auto& b : old) b = static_cast<unsigned char>(rng() | 1);

  // Identical files: only copies, no literal data, 2 bits per block.
  TvxBuildStats stats;
  Bytes patch = MustBuild(old, old, {}, &stats);
  EXPECT_EQ(stats.copyBlocks, 5001u);
  EXPECT_EQ(stats.controlLength, (5001u * 2 + 7) / 8);
  EXPECT_EQ(stats.literalLength, 0u);

  // One byte edited in place: one merge, one literal byte.
  Bytes edited = old;
  edited[10001] ^= 0x40;
  MustBuild(old, edited, {}, &stats);
  EXPECT_EQ(stats.mergeBlocks, 1u);
  EXPECT_EQ(stats.seekBlocks + stats.literalBlocks, 0u);
  EXPECT_EQ(stats.literalLength, 1u);

  // 103 bytes deleted: the block at the cut is merged or taken whole, then
  // one jump.
  Bytes shorter = old;
  shorter.erase(shorter.begin() + 5001, shorter.begin() + 5104);
  patch = MustBuild(old, shorter, {}, &stats);
  EXPECT_EQ(stats.seekBlocks, 1u);
  EXPECT_LE(stats.mergeBlocks + stats.literalBlocks, 1u);
  EXPECT_EQ(Decode(patch, old).out, shorter);

  // 40 new bytes inserted: ten literal blocks, and the OLD position stays
  // where the copy goes on.
  Bytes longer = old;
  Bytes extra(40, 0x02);
  longer.insert(longer.begin() + 8000, extra.begin(), extra.end());
  MustBuild(old, longer, {}, &stats);
  EXPECT_EQ(stats.literalBlocks, 10u);
  EXPECT_EQ(stats.seekBlocks + stats.mergeBlocks, 0u);

  // A run moved to the front: jumps there and back.
  Bytes moved(old.begin() + 12000, old.begin() + 13000);
  moved.insert(moved.end(), old.begin(), old.begin() + 12000);
  moved.insert(moved.end(), old.begin() + 13000, old.end());
  patch = MustBuild(old, moved, {}, &stats);
  EXPECT_EQ(stats.seekBlocks, 3u);
  EXPECT_EQ(stats.literalLength, 0u);
  EXPECT_EQ(Decode(patch, old).out, moved);
}

TEST(BuilderTest, PasswordKeysTheControlStream) {
  std::mt19937 rng(11);
  Bytes old = BinaryLike(rng, 5000);
  Bytes neu = Edited(rng, old, 10);
  Bytes plain = MustBuild(old, neu);
  TvxBuildOptions options;
  options.password = "Open sesame";
  Bytes keyed = MustBuild(old, neu, options);
  const unsigned char key = NameHash("Open sesame") & 0xFF;
  ASSERT_EQ(plain.size(), keyed.size());
  EXPECT_EQ(Get32(keyed, TVX_OFS_PASSWORD_CRC), Crc32String("Open sesame"));
  const size_t control = TVX_HEADER_SIZE;
  const size_t data = Get32(keyed, TVX_OFS_DATA_OFFSET);
  for (size_t i = 0; i < keyed.size(); ++i) {
    if (i == TVX_OFS_PASSWORD_CRC) i += 4;  // the only header difference
    unsigned char expect = i >= control && i < data ? plain[i] ^ key : plain[i];
    ASSERT_EQ(keyed[i], expect) << "byte " << i;
  }
  EXPECT_EQ(Decode(keyed, old, "Open sesame").out, neu);
  EXPECT_NE(Decode(keyed, old, "open sesame").fault, "");

  // Only the first 127 characters count, as the engine keeps them.
  options.password = std::string(127, 'p') + "ignored";
  Bytes longer = MustBuild(old, neu, options);
  options.password = std::string(127, 'p');
  EXPECT_EQ(longer, MustBuild(old, neu, options));
}

// A nonempty text whose CRC-32 is 0: a prefix and four bytes that bring the
// register to all ones, so that the finished value is 0. The four table
// indices are fixed from the top byte down by the wanted register; the
// bytes then follow from the prefix's register.
std::string TextWithChecksumZero() {
  auto table = [](unsigned n) { return Crc32Update(n ^ 0xFF, 0) ^ 0xFF000000u; };
  unsigned index[4];
  uint32_t want = 0xFFFFFFFFu;
  for (int k = 3; k >= 0; --k) {
    unsigned n = 0;
    while (table(n) >> 24 != want >> 24) ++n;
    index[k] = n;
    want = (want ^ table(n)) << 8;
  }
  for (char first = 'A';; ++first) {
    std::string text(1, first);
    uint32_t r = ~Crc32String(text.c_str());
    for (int k = 0; k < 4; ++k) {
      text += static_cast<char>((r ^ index[k]) & 0xFF);
      r = table(index[k]) ^ (r >> 8);
    }
    if (text.find('\0') == std::string::npos) return text;
  }
}

TEST(BuilderTest, RefusesAPasswordWithChecksumZero) {
  // The engine reads a password checksum of 0 as "no password": such a
  // patch would open without the password it was made with.
  std::string password = TextWithChecksumZero();
  ASSERT_EQ(Crc32String(password.c_str()), 0u);
  ASSERT_EQ(password.size(), 5u);
  TvxBuildOptions options;
  options.password = password;
  Bytes patch;
  std::string error;
  EXPECT_FALSE(TvxBuild(nullptr, 0, nullptr, 0, options, &patch, nullptr,
                        &error));
  EXPECT_NE(error, "");
}

TEST(BuilderTest, RefusesOptionsOutOfRange) {
  Bytes old(10, 1), neu(10, 2), patch{9};
  std::string error;
  auto refused = [&](const TvxBuildOptions& o) {
    error.clear();
    bool built = TvxBuild(old.data(), old.size(), neu.data(), neu.size(), o,
                          &patch, nullptr, &error);
    return !built && patch.empty() && !error.empty();
  };
  TvxBuildOptions o;
  o.blockSize = 0;
  EXPECT_TRUE(refused(o));
  o.blockSize = 257;
  EXPECT_TRUE(refused(o));
  o = {};
  o.author = std::string(256, 'a');
  EXPECT_TRUE(refused(o));
  o = {};
  o.newName = std::string(256, 'n');
  EXPECT_TRUE(refused(o));
  o = {};
  o.comment = std::string(2048, 'c');
  EXPECT_TRUE(refused(o));
  o.comment.pop_back();
  EXPECT_FALSE(refused(o));
}

// Jumps reach only the first 16 MiB of OLD; NEW made of a run from above
// that still comes out right, by copying on or from literal data.
TEST(BuilderTest, NoJumpPastSixteenMebibytes) {
  std::mt19937 rng(3);
  const size_t big = (size_t(1) << 24) + (1 << 20);
  Bytes old = BinaryLike(rng, big);
  Bytes neu(old.begin() + (size_t(1) << 24) + 4000,
            old.begin() + (size_t(1) << 24) + 60000);
  Bytes head(old.begin() + 100, old.begin() + 5000);
  neu.insert(neu.end(), head.begin(), head.end());
  // A run just below the limit that continues above it.
  neu.insert(neu.end(), old.begin() + (1 << 24) - 500,
             old.begin() + (1 << 24) + 3000);
  TvxBuildOptions options;
  options.blockSize = 64;
  ExpectRoundTrip(old, neu, options);
}

TEST(BuilderFileTest, NamesAndTimesFromTheFiles) {
  TempDir dir;
  std::mt19937 rng(21);
  Bytes old = BinaryLike(rng, 30000), neu = Edited(rng, old, 12);
  std::string oldPath = dir.Path("LUMNAXIS.OLD"), newPath = dir.Path("axis.dll");
  std::string patchPath = dir.Path("AXIS.PAT");
  WriteFile(oldPath, old);
  WriteFile(newPath, neu);
  struct utimbuf times = {900000000, 850000000};
  ASSERT_EQ(utime(newPath.c_str(), &times), 0);

  std::string error;
  TvxBuildStats stats;
  ASSERT_TRUE(TvxBuildFile(oldPath.c_str(), newPath.c_str(),
                           patchPath.c_str(), {}, &stats, &error))
      << error;
  Bytes patch = ReadFile(patchPath);
  EXPECT_EQ(patch.size(), stats.patchSize);
  EXPECT_EQ(Decode(patch, old).out, neu);
  EXPECT_EQ(patch[TVX_OFS_OLD_NAME_LENGTH], 12);
  EXPECT_EQ(patch[TVX_OFS_NEW_NAME_LENGTH], 8);
  EXPECT_EQ(std::string(patch.begin() + TVX_HEADER_SIZE,
                        patch.begin() + TVX_HEADER_SIZE + 20),
            "LUMNAXIS.OLDaxis.dll");
  EXPECT_EQ(Get32(patch, TVX_OFS_NEW_WRITE_TIME), 850000000u);
  EXPECT_EQ(Get32(patch, TVX_OFS_NEW_ACCESS_TIME), 850000000u);
}

TEST(BuilderFileTest, FailuresNameTheFileAndLeaveNoPatch) {
  TempDir dir;
  std::string present = dir.Path("present"), patchPath = dir.Path("out.pat");
  WriteFile(present, {1, 2, 3});
  std::string missing = dir.Path("missing");
  std::string error;
  EXPECT_FALSE(TvxBuildFile(missing.c_str(), present.c_str(),
                            patchPath.c_str(), {}, nullptr, &error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_FALSE(TvxBuildFile(present.c_str(), "/tmp", patchPath.c_str(), {},
                            nullptr, &error));
  EXPECT_NE(error.find("/tmp"), std::string::npos) << error;
  struct stat st;
  EXPECT_NE(stat(patchPath.c_str(), &st), 0);
  // A patch written over one of its inputs.
  EXPECT_FALSE(TvxBuildFile(present.c_str(), present.c_str(),
                            present.c_str(), {}, nullptr, &error));
  EXPECT_EQ(error, present + ": is OLD or NEW itself");
  EXPECT_EQ(ReadFile(present), Bytes({1, 2, 3}));
  // A patch that cannot be created.
  EXPECT_FALSE(TvxBuildFile(present.c_str(), present.c_str(),
                            "/nonexistent-dir/x.pat", {}, nullptr, &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.pat"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The choice of block size.

// The smallest patch over every block size, and its size.
size_t SmallestOverAllSizes(const Bytes& old, const Bytes& neu) {
  size_t smallest = SIZE_MAX;
  TvxBuildOptions options;
  for (unsigned B = 1; B <= TVX_MAX_BLOCK_SIZE; ++B) {
    options.blockSize = B;
    smallest = std::min(smallest, MustBuild(old, neu, options).size());
  }
  return smallest;
}

// NEW with the given share of its bytes edited in place, in runs of 1 to
// 4, and some runs inserted and deleted.
Bytes DenselyEdited(std::mt19937& rng, Bytes b, unsigned everyNth) {
  for (size_t i = 0; i < b.size(); i += 1 + rng() % (2 * everyNth))
    for (size_t k = 0, run = 1 + rng() % 4; k < run && i + k < b.size(); ++k)
      b[i + k] ^= uint8_t(1 + rng() % 255);
  return Edited(rng, b, 8);
}

// The chosen size makes a patch within 2% of the smallest that any size
// makes: NEW weighed whole (small), NEW weighed on samples (over 256 KiB),
// sparse edits (large blocks pay) and dense ones (small blocks pay).
TEST(BlockSizeChoiceTest, PatchWithinTwoPercentOfTheSmallest) {
  std::mt19937 rng(17);
  struct Case {
    const char* what;
    Bytes old, neu;
  };
  std::vector<Case> cases;
  Bytes small = BinaryLike(rng, 100000);
  cases.push_back({"small, sparse edits", small, Edited(rng, small, 60)});
  cases.push_back({"small, dense edits", small, DenselyEdited(rng, small, 12)});
  Bytes large = BinaryLike(rng, 700000);
  cases.push_back({"sampled, sparse edits", large, Edited(rng, large, 100)});
  cases.push_back({"sampled, dense edits", large, DenselyEdited(rng, large, 8)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TvxBuildOptions options;
    options.chooseBlockSize = true;
    options.blockSize = 0;  // not used
    TvxBuildStats stats;
    Bytes patch = MustBuild(c.old, c.neu, options, &stats);
    EXPECT_EQ(Get16(patch, TVX_OFS_BLOCK_SIZE), stats.blockSize);
    EXPECT_LE(double(patch.size()),
              1.02 * double(SmallestOverAllSizes(c.old, c.neu)))
        << "block size " << stats.blockSize;
    ExpectRoundTrip(c.old, c.neu, options);
  }
}

// NEW that follows OLD's order (equal, a prefix, empty) is planned without
// building OLD's index, whether the size is given or chosen; NEW with a
// moved run needs it.
TEST(BlockSizeChoiceTest, IndexOnlyWhenAJumpIsWeighed) {
  std::mt19937 rng(23);
  Bytes old = BinaryLike(rng, 400000);
  Bytes prefix(old.begin(), old.begin() + 300001);
  Bytes moved(old.begin() + 200000, old.end());
  moved.insert(moved.end(), old.begin(), old.begin() + 200000);
  struct Case {
    const Bytes& neu;
    bool needsIndex;
  } cases[] = {{old, false}, {prefix, false}, {Bytes(), false}, {moved, true}};
  for (const Case& c : cases) {
    LazyJumpIndex index(old.data(), old.size());
    PlannedJumps planned;
    unsigned B = ChooseBlockSize(old.data(), old.size(), c.neu.data(),
                                 c.neu.size(), &index, &planned);
    BlockPlanner planner(old.data(), old.size(), c.neu.data(), c.neu.size(),
                         B, &index);
    planner.Run();
    EXPECT_EQ(index.Built(), c.needsIndex) << "NEW of " << c.neu.size();
  }
}

// A window's bits from the mask of its differing bytes are the bits of
// its blocks weighed one by one, for every block size whose window fits
// in 64 bytes and from no byte differing to all of them.
TEST(BlockCostsTest, WindowFromMaskEqualsBlockByBlock) {
  std::mt19937 rng(31);
  for (unsigned B = 1; B <= 32; ++B) {
    const size_t blocks = std::max<size_t>(2, 64 / B);
    for (unsigned percent : {0u, 5u, 30u, 70u, 95u, 100u}) {
      SCOPED_TRACE(testing::Message() << "B " << B << ", " << percent << "%");
      for (int round = 0; round < 20; ++round) {
        unsigned char old[64], neu[64];
        for (size_t i = 0; i < 64; ++i) {
          old[i] = uint8_t(rng());
          neu[i] = rng() % 100 < percent ? uint8_t(old[i] ^ (1 + rng() % 255))
                                         : old[i];
        }
        uint64_t expected = 0;
        for (size_t k = 0; k < blocks; ++k) {
          size_t d = 0;
          for (size_t j = k * B; j < (k + 1) * B; ++j) d += old[j] != neu[j];
          expected += InPlaceBits(B, d);
        }
        uint64_t mask = MismatchMask(old, neu, blocks * B);
        EXPECT_EQ(WindowBits(mask, B, blocks, FirstBytes(B, blocks)),
                  expected);
      }
    }
  }
}

// What the planner counts when it weighs a size is what it writes.
TEST(BlockPlannerTest, CountsWhatItWrites) {
  std::mt19937 rng(29);
  Bytes old = BinaryLike(rng, 60000);
  Bytes neu = DenselyEdited(rng, Edited(rng, old, 30), 40);
  LazyJumpIndex index(old.data(), old.size());
  for (unsigned B : {1u, 3u, 4u, 13u, 64u, 256u}) {
    BlockPlanner counting(old.data(), old.size(), neu.data(), neu.size(), B,
                          &index, BlockPlanner::kCountOnly);
    counting.Run();
    BlockPlanner writing(old.data(), old.size(), neu.data(), neu.size(), B,
                         &index);
    writing.Run();
    EXPECT_EQ((counting.ControlBits() + 7) / 8, writing.TakeControl().size())
        << B;
    EXPECT_EQ(counting.LiteralBytes(), writing.TakeLiteral().size()) << B;
    EXPECT_EQ(counting.ControlBits(), writing.ControlBits()) << B;
  }
}

// A patch written again with the jumps a count-only planning of all of NEW
// kept is the patch Run writes: jumps, merges, literal data and the copies
// between them, a short tail of copies at NEW's end included.
TEST(BlockPlannerTest, ReplayWritesWhatRunWrites) {
  std::mt19937 rng(31);
  Bytes old = BinaryLike(rng, 60000);
  Bytes edited = DenselyEdited(rng, Edited(rng, old, 30), 40);
  Bytes tail(old.begin(), old.begin() + 40001);  // edits, then copies
  for (size_t at : {100u, 9000u, 20000u}) tail[at] ^= 0x5A;
  for (const Bytes* neu : {&edited, &tail}) {
    LazyJumpIndex index(old.data(), old.size());
    for (unsigned B : {1u, 3u, 4u, 13u, 64u, 256u}) {
      BlockPlanner counting(old.data(), old.size(), neu->data(), neu->size(),
                            B, &index, BlockPlanner::kCountOnly);
      std::vector<PlannedJump> planned;
      counting.KeepJumps(&planned);
      counting.RunSample(0, neu->size());
      BlockPlanner replaying(old.data(), old.size(), neu->data(),
                             neu->size(), B, &index);
      replaying.Replay(planned);
      BlockPlanner running(old.data(), old.size(), neu->data(), neu->size(),
                           B, &index);
      running.Run();
      EXPECT_EQ(replaying.TakeControl(), running.TakeControl()) << B;
      EXPECT_EQ(replaying.TakeLiteral(), running.TakeLiteral()) << B;
      const TvxBuildStats& r = replaying.stats();
      const TvxBuildStats& w = running.stats();
      EXPECT_EQ(std::vector<uint32_t>({r.copyBlocks, r.mergeBlocks,
                                       r.seekBlocks, r.literalBlocks}),
                std::vector<uint32_t>({w.copyBlocks, w.mergeBlocks,
                                       w.seekBlocks, w.literalBlocks}))
          << B;
    }
  }
}

// Runs of zero bits (copy opcodes) from any bit position equal the same
// bits put one at a time.
TEST(ControlWriterTest, ZeroRunsFromAnyBitPosition) {
  for (unsigned before = 0; before < 12; ++before) {
    for (uint64_t zeros : {0u, 1u, 2u, 7u, 8u, 9u, 30u, 200u}) {
      ControlWriter wide, one;
      for (unsigned i = 0; i < before; ++i) {
        wide.Put(1, 1);
        one.Put(1, 1);
      }
      wide.PutZeros(zeros);
      for (uint64_t i = 0; i < zeros; ++i) one.Put(0, 1);
      wide.Put(0x5, 3);  // a bit pattern after the run lands alike
      one.Put(0x5, 3);
      EXPECT_EQ(wide.Finish(), one.Finish()) << before << " " << zeros;
    }
  }
}

}  // namespace
