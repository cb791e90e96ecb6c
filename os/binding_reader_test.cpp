// The binding reader on bindings made by hand in memory: each bound that
// the reader proves before it trusts the anchor or the directory, broken
// on purpose.
#include "os/binding_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/resource_format.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A file of some linked bytes followed by a binding of the resources, and
// the anchor that names it.
struct Bound {
  Bytes file;
  unsigned char anchor[RC_ANCHOR_SIZE] = {};
};

const size_t kLinked = 16;

Bound Bind(const std::vector<std::string>& resources) {
  Bound b;
  b.file.assign(kLinked, 0xEE);
  Bytes header(RC_HEADER_SIZE, 0), directory(resources.size() * RC_ENTRY_SIZE, 0);
  std::copy(RC_BINDING_MAGIC, RC_BINDING_MAGIC + 8, header.begin());
  RcPut32(header.data() + RC_HEADER_OFS_COUNT, uint32_t(resources.size()));
  uint64_t at = RC_HEADER_SIZE + directory.size();
  for (size_t i = 0; i < resources.size(); ++i) {
    unsigned char* e = directory.data() + i * RC_ENTRY_SIZE;
    RcPut32(e + RC_ENTRY_OFS_TYPE, 256);
    RcPut32(e + RC_ENTRY_OFS_ID, uint32_t(1000 + i));
    RcPut64(e + RC_ENTRY_OFS_OFFSET, at);
    RcPut64(e + RC_ENTRY_OFS_SIZE, resources[i].size());
    RcPut64(e + RC_ENTRY_OFS_CHECK,
            RcChecksum(RC_CHECK_START, resources[i].data(), resources[i].size()));
    at += resources[i].size();
  }
  RcPut64(header.data() + RC_HEADER_OFS_CHECK,
          RcHeaderCheck(header.data(), directory.data(), directory.size()));
  b.file.insert(b.file.end(), header.begin(), header.end());
  b.file.insert(b.file.end(), directory.begin(), directory.end());
  for (const std::string& r : resources) b.file.insert(b.file.end(), r.begin(), r.end());
  const std::string magic = std::string(RC_ANCHOR_MAGIC_STEM) + RC_ANCHOR_MAGIC_LAST;
  std::copy(magic.begin(), magic.end(), b.anchor);
  RcPut64(b.anchor + RC_ANCHOR_OFS_OFFSET, kLinked);
  RcPut64(b.anchor + RC_ANCHOR_OFS_SIZE, at);
  RcPut64(b.anchor + RC_ANCHOR_OFS_CHECK, RcAnchorCheck(kLinked, at));
  return b;
}

// The anchor records a binding of size bytes, with a checksum to match.
void RecordSize(Bound* b, uint64_t size) {
  RcPut64(b->anchor + RC_ANCHOR_OFS_SIZE, size);
  RcPut64(b->anchor + RC_ANCHOR_OFS_CHECK, RcAnchorCheck(kLinked, size));
}

// The header counts count entries, with a checksum to match what the
// file then holds as the directory (as far as it goes).
void RecordCount(Bound* b, uint32_t count) {
  unsigned char* header = b->file.data() + kLinked;
  RcPut32(header + RC_HEADER_OFS_COUNT, count);
  const size_t dir = std::min<size_t>(size_t(count) * RC_ENTRY_SIZE,
                                      b->file.size() - kLinked - RC_HEADER_SIZE);
  RcPut64(header + RC_HEADER_OFS_CHECK,
          RcHeaderCheck(header, header + RC_HEADER_SIZE, dir));
}

const size_t kTwoEntries = RC_HEADER_SIZE + 2 * RC_ENTRY_SIZE;

TEST(BindingReaderTest, ProvesAnchorHeaderDirectoryAndData) {
  const struct {
    const char* what;
    void (*damage)(Bound*);
    RcState state;
    std::vector<bool> inside;  // per entry, when bound: its data lie
                               // inside the binding and the file
    std::vector<bool> loads;   // and load, proven by their checksum
  } cases[] = {
      {"sound", [](Bound*) {}, RcState::kBound, {true, true}, {true, true}},
      {"blank anchor", [](Bound* b) {
         std::fill(b->anchor + RC_ANCHOR_MAGIC_SIZE, b->anchor + RC_ANCHOR_SIZE, 0);
       }, RcState::kUnbound, {}, {}},
      {"magic damaged", [](Bound* b) { b->anchor[3] ^= 1; }, RcState::kDamaged,
       {}, {}},
      {"anchor checksum damaged",
       [](Bound* b) { b->anchor[RC_ANCHOR_OFS_CHECK] ^= 1; }, RcState::kDamaged,
       {}, {}},
      // The checksums hold, so only the bounds stop these.
      {"binding recorded shorter than its header",
       [](Bound* b) { RecordSize(b, RC_HEADER_SIZE - 1); }, RcState::kDamaged,
       {}, {}},
      {"directory counted past the binding", [](Bound* b) { RecordCount(b, 0xFFFFFFFFu); },
       RcState::kDamaged, {}, {}},
      {"directory counted past the file, inside the binding recorded",
       [](Bound* b) {
         RecordSize(b, uint64_t(1) << 62);
         RecordCount(b, 0xFFFFFFFFu);
       },
       RcState::kDamaged, {}, {}},
      {"directory past the binding recorded",
       [](Bound* b) { RecordSize(b, kTwoEntries - 1); }, RcState::kDamaged,
       {}, {}},
      {"last data past the binding recorded",
       [](Bound* b) { RecordSize(b, kTwoEntries + 5 + 2); }, RcState::kBound,
       {true, false}, {true, false}},
      {"file cut inside the last data",
       [](Bound* b) { b->file.resize(b->file.size() - 1); }, RcState::kBound,
       {true, false}, {true, false}},
      {"file cut inside the header",
       [](Bound* b) { b->file.resize(kLinked + RC_HEADER_SIZE - 1); },
       RcState::kDamaged, {}, {}},
      {"data damaged", [](Bound* b) { b->file.back() ^= 1; }, RcState::kBound,
       {true, true}, {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bound b = Bind({"first", "second"});
    c.damage(&b);
    const RcMemorySource file(b.file.data(), b.file.size());
    const RcTable table = RcReadTable(b.anchor, file);
    EXPECT_EQ(int(c.state), int(table.state));
    ASSERT_EQ(c.loads.size(), table.entries.size());
    for (size_t i = 0; i < c.loads.size(); ++i) {
      EXPECT_EQ(c.inside[i], table.entries[i].inside) << i;
      std::vector<unsigned char> data(table.entries[i].size + 1);
      EXPECT_EQ(c.loads[i], RcLoadEntry(table.entries[i], file, data.data())) << i;
    }
  }
}

// The one anchor rule: a file that is no ELF file counts as linked whole,
// and its anchor is the only magic in it, wherever the pieces the search
// reads in divide it; a second magic, blank or not, before or after the
// first, leaves the anchor untold.
TEST(BindingReaderTest, TheAnchorIsTheOnlyMagicInTheExecutableAsLinked) {
  const std::string magic = std::string(RC_ANCHOR_MAGIC_STEM) + RC_ANCHOR_MAGIC_LAST;
  struct Case {
    const char* name;
    std::vector<size_t> magics;  // offsets of the magics written
    RcAnchorSearch search;
  } cases[] = {
      {"none", {}, RcAnchorSearch::kNone},
      {"one", {1000}, RcAnchorSearch::kOne},
      {"one across the search's pieces", {(1u << 20) - 7}, RcAnchorSearch::kOne},
      {"one at the end, its anchor cut", {(3u << 20) - 20}, RcAnchorSearch::kNone},
      {"a second after the first", {1000, 2u << 20}, RcAnchorSearch::kSeveral},
      {"a second before the first", {50, 1000}, RcAnchorSearch::kSeveral},
      {"two across the pieces", {(1u << 20) - 3, (2u << 20) - 9}, RcAnchorSearch::kSeveral},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file(3u << 20, 0x5A);
    for (size_t at : c.magics) std::copy(magic.begin(), magic.end(), file.begin() + long(at));
    const RcMemorySource source(file.data(), file.size());
    EXPECT_EQ(RcLinkedEnd(source), file.size());
    uint64_t at = 0;
    EXPECT_EQ(RcFindAnchor(source, &at), c.search);
    if (c.search == RcAnchorSearch::kOne) {
      EXPECT_EQ(at, c.magics[0]);
    }
  }
}

}  // namespace
