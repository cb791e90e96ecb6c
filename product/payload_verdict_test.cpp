// The payload's verdict over payloads held in memory: a sound one passes,
// and each way a payload can fall short of the product table or of the
// format is refused in one sentence that names the resource.
#include "product/payload_verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "product/level_recipe.h"
#include "product/patch_ids.h"
#include "product/payload_rows.h"
#include "tvx/format.h"
#include "tvx/testing/patch_encoder.h"

namespace {

// A payload held in memory: ids in binding order, their bytes, and those
// that cannot be loaded.
struct MemoryPayload : PayloadSource {
  // Kept apart from the bytes so that an id can be bound twice: pushing 1000 onto this list again
  // gives two bindings that share the one entry in bytes.
  std::vector<uint32_t> ids;
  std::map<uint32_t, std::string> bytes;
  std::set<uint32_t> unloadable;
  bool damaged = false;

  // Fills the list even when the binding is damaged, so a judge that overlooked the false result
  // would go on to find a sound payload. The "binding damaged" case, which expects one refusal
  // alone, shows that the result is heeded.
  bool Ids(std::vector<uint32_t>* out, std::string* why) const override {
    if (damaged) *why = PAYLOAD_BINDING_DAMAGED;
    *out = ids;
    return !damaged;
  }
  bool Load(uint32_t id, std::vector<unsigned char>* out) const override {
    const auto it = bytes.find(id);
    // An id without bytes fails just as one marked unloadable does, so a case may make a resource
    // fail to load without taking it out of the binding.
    if (it == bytes.end() || unloadable.count(id)) return false;
    out->assign(it->second.begin(), it->second.end());
    return true;
  }
  void Put(uint32_t id, const std::string& data) {
    ids.push_back(id);
    bytes[id] = data;
  }
  void Remove(uint32_t id) {
    // The id must be bound, since erase may not be given the end iterator. One occurrence goes
    // from the list, but the bytes go altogether, so this suits ids that are bound once.
    ids.erase(std::find(ids.begin(), ids.end(), id));
    bytes.erase(id);
  }
};

// A patch of fileName in the format's rules: a literal block that makes
// "new", then the block of length 0.
TestPatch PatchOf(const char* fileName) {
  // The encoded patch is small enough to count by hand: the header, the name twice (24 bytes for
  // LUMNAXIS.DLL), one byte of control stream that holds both blocks, and the 3 literal bytes. The
  // sizes in the expected refusals below, such as "5 blocks of 4 bytes", come from this layout, so
  // a change here changes those sentences too.
  TestPatch p;
  p.oldName = p.newName = fileName;
  p.Literal("new");
  p.Copy();
  p.Seal("new", "old");
  return p;
}

// Every resource the promise holds out, each sound: the scripts, and each
// product file's patch from every level that has one.
MemoryPayload SoundPayload(const PayloadPromise& promise = TablePromise()) {
  // Puts the resources in row order and, within a row, from the lowest level up. The payload's own
  // level is left out of the loop, as nothing is updated from it. The promise itself decides which
  // patches exist, so the payload stays sound when the product table changes.
  MemoryPayload payload;
  for (const PayloadRow& row : promise) {
    if (row.script) {
      payload.Put(row.resourceId, "/* a script */\r\n");
      continue;
    }
    for (int level = FIRST_LEVEL; level < promise.payloadLevel; ++level)
      if (PatchPromised(row.revisions, level, promise.payloadLevel))
        payload.Put(PatchId(row.resourceId, level), PatchOf(row.fileName).Encode());
  }
  return payload;
}

// The patch of LUMNAXIS.DLL (resource 1000) changed by edit.
std::function<void(MemoryPayload*)> AxisPatch(std::function<void(TestPatch*)> edit,
                                              std::function<void(std::string*)> bytes = {}) {
  // The edit works on the sealed patch before it is encoded, for fields that the header should
  // state wrongly; the bytes function works on the encoded file, for cuts and stray bytes. Either
  // may be empty. A case that must move bytes and keep the header in step with them uses both.
  return [edit, bytes](MemoryPayload* payload) {
    TestPatch p = PatchOf("LUMNAXIS.DLL");
    if (edit) edit(&p);
    std::string encoded = p.Encode();
    if (bytes) bytes(&encoded);
    // Replaces the bytes alone and leaves the ids as they are, so resource 1000 stays bound
    // exactly once and the patch's content is the one thing left to refuse.
    payload->bytes[1000] = encoded;
  };
}

// How a refusal names a patch from level 1: the id and the file, with no level. Patches from later
// levels add it, as in "LUMNAXIS.DLL from level 2".
const std::string kAxis = "resource 1000 (LUMNAXIS.DLL) ";

// A sound payload changed by damage, and the refusals the verdict then
// holds, in its order.
struct DamageCase {
  // Shown by SCOPED_TRACE when the case fails, so it should tell the cases of one table apart.
  const char* name;
  std::function<void(MemoryPayload*)> damage;
  // The whole list is compared, so a refusal too many, one too few or two in another order fails
  // the case.
  std::vector<std::string> refusals;  // empty: sound
};

// Takes the sentences alone; the aboutId and id of a refusal are not compared by these tests.
std::vector<std::string> RefusalTexts(const PayloadVerdict& verdict) {
  std::vector<std::string> texts;
  for (const PayloadRefusal& r : verdict.refusals) texts.push_back(r.text);
  return texts;
}

// The first product file that the table's payload carries no patch for.
const PayloadRow& UnchangedRow() {
  for (const PayloadRow& row : PAYLOAD_ROWS)
    if (!CarriesRowId(row, PAYLOAD_LEVEL_NUMBER)) return row;
  // This runs while the file's globals are initialised, where an exception ends the program before
  // a test starts. A table in which each row carries a resource under its own id therefore stops
  // the whole test program instead of leaving the case below without a row.
  throw std::logic_error("every row of the table carries a resource");
}
// Looked up in the table, not named here, because which files go without a patch depends on the
// product table in use.
const PayloadRow& kUnchanged = UnchangedRow();

// Each case does one kind of damage to an otherwise sound payload of the built-in table and
// expects that damage's sentences and no others. A broken patch must therefore not draw a second
// refusal from a later check.
TEST(PayloadVerdictTest, RefusesEachShortfallNamingItsResource) {
  const DamageCase cases[] = {
      {"sound", [](MemoryPayload*) {}, {}},
      {"patch missing", [](MemoryPayload* p) { p->Remove(1002); },
       {"resource 1002 (LUMNCORE.DLL) is missing: the product table says LUMNCORE.DLL "
        "has a patch"}},
      {"script missing", [](MemoryPayload* p) { p->Remove(10005); },
       {"resource 10005 (bundle.cmd) is missing: the product table says bundle.cmd is "
        "installed from it"}},
      {"bound twice", [](MemoryPayload* p) { p->ids.push_back(1000); },
       {kAxis + "is bound 2 times"}},
      {"unknown id, after the rows",
       [](MemoryPayload* p) {
         // The unknown id is bound before 1001 is removed, yet the missing 1001 is expected first:
         // the verdict reports on the table's rows and only then on ids that belong to no row.
         p->Put(4711, "x");
         p->Remove(1001);
       },
       {"resource 1001 (LUMNBRIM.DLL) is missing: the product table says LUMNBRIM.DLL "
        "has a patch",
        "resource 4711 is bound, but no row of the product table has that id"}},
      {"a patch under an id of the payload's own level",
       [](MemoryPayload* p) { p->Put(PatchId(1000, PAYLOAD_LEVEL_NUMBER), "x"); },
       {"resource " + std::to_string(PatchId(1000, PAYLOAD_LEVEL_NUMBER)) +
        " is bound, but no row of the product table has that id"}},
      {"a patch for a row without one",
       [](MemoryPayload* p) { p->Put(kUnchanged.resourceId, PatchOf(kUnchanged.fileName).Encode()); },
       {"resource " + std::to_string(kUnchanged.resourceId) + " (" + kUnchanged.fileName +
        ") is bound, but the product table says " + kUnchanged.fileName + " has no patch"}},
      {"unloadable", [](MemoryPayload* p) { p->unloadable.insert(1000); },
       {kAxis + "cannot be loaded: its bytes do not match their checksum"}},
      {"binding damaged", [](MemoryPayload* p) { p->damaged = true; },
       {PAYLOAD_BINDING_DAMAGED}},
      {"no TVX file", [](MemoryPayload* p) { p->bytes[1000] = std::string(300, 'x'); },
       {kAxis + "is not a TVX 1.50 patch"}},
      {"another version",
       AxisPatch([](TestPatch* p) { std::memcpy(p->header.version, "1.49", 5); }),
       {kAxis + "is a TVX patch of version '1.49', not 1.50"}},
      {"password", AxisPatch([](TestPatch* p) { p->header.passwordCrc = 0x1234ABCD; }),
       {kAxis + "is password-protected: mendro applies no patch that asks for a password"}},
      {"cut in its names", AxisPatch({}, [](std::string* b) { b->resize(TVX_HEADER_SIZE + 5); }),
       {kAxis + "is cut short in its header's names"}},
      {"another row's", AxisPatch([](TestPatch* p) { p->newName = p->oldName = "LUMNBRIM.DLL"; }),
       {kAxis + "makes 'LUMNBRIM.DLL', not LUMNAXIS.DLL"}},
      {"made from another file", AxisPatch([](TestPatch* p) { p->oldName = "LUMNAXIS.BAK"; }),
       {kAxis + "is made from 'LUMNAXIS.BAK', not from LUMNAXIS.DLL"}},
      {"NEW CRC 0", AxisPatch([](TestPatch* p) { p->header.newCrc = 0; }),
       {kAxis + "records NEW checksum 00000000, which a missing LUMNAXIS.DLL has too: the "
                "update would find no file to install"}},
      {"a 4 GiB NEW", AxisPatch([](TestPatch* p) { p->header.newSize = 0xFFFFFFFFu; }),
       {kAxis + "claims a NEW of 4294967295 bytes, more than its control stream of 1 bytes "
                "can describe"}},
      {"more blocks than its NEW", AxisPatch([](TestPatch* p) { p->header.blockCount = 5; }),
       {kAxis + "claims a NEW of 3 bytes in 5 blocks of 4 bytes: its blocks cannot make it"}},
      {"literal data cut", AxisPatch({}, [](std::string* b) { b->resize(b->size() - 1); }),
       {kAxis + "is cut short: its blocks end after 0 of 2, with 0 of the 3 bytes of its "
                "NEW made"}},
      {"bytes after its literal data", AxisPatch({}, [](std::string* b) { *b += "?"; }),
       {kAxis + "is no whole TVX patch: it is " +
        std::to_string(PatchOf("LUMNAXIS.DLL").Encode().size() + 1) +
        " bytes, but its blocks end at byte " +
        std::to_string(PatchOf("LUMNAXIS.DLL").Encode().size())}},
      {"a control byte too many",
       AxisPatch(
           [](TestPatch* p) {
             // Length and offset grow together, so the literal data still start where the control
             // stream ends and the header agrees with itself. What is left to notice is that the
             // two blocks use up 1 of the 2 control bytes.
             p->header.controlLength += 1;
             p->header.dataOffset += 1;
           },
           [](std::string* b) {
             // The control stream starts after the header and both names, 24 bytes in all. The
             // zero goes in behind its single byte and pushes the literal data back by one, to
             // where the raised dataOffset points.
             const size_t control = TVX_HEADER_SIZE + 2 * std::strlen("LUMNAXIS.DLL");
             b->insert(control + 1, 1, '\0');
           }),
       {kAxis + "is no whole TVX patch: its control stream is longer than its blocks take"}},
      {"literal data apart from the control stream",
       AxisPatch([](TestPatch* p) { p->header.dataOffset += 1; },
                 [](std::string* b) { b->insert(b->size() - 3, 1, '\0'); }),
       {kAxis + "is no whole TVX patch: its literal data do not start where its control "
                "stream ends"}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each case, so that no damage carries over into the next.
    MemoryPayload payload = SoundPayload();
    c.damage(&payload);
    const PayloadVerdict verdict = JudgePayload(payload);
    // An EXPECT and not an ASSERT, so the cases after a failing one still run.
    EXPECT_EQ(RefusalTexts(verdict), c.refusals);
    EXPECT_EQ(verdict.sound(), c.refusals.empty());
  }
}

// A level-3 table: a file changed at every level, one that level 2 KEPT
// (one patch serves levels 1 and 2), one that level 3 KEPT (level 2 is
// already new), one never changed, and a script.
constexpr PayloadRow kLevel3Rows[] = {
    {1000, "LUMNAXIS.DLL", false, RevisionBitsOf({100, 200, 300})},
    {1001, "LUMNBRIM.DLL", false, RevisionBitsOf({100, KEPT, 300})},
    {1002, "LUMNCORE.DLL", false, RevisionBitsOf({100, 200, KEPT})},
    {1003, "LUMNDUSK.DLL", false, RevisionBitsOf({100, KEPT, KEPT})},
    {10000, "roam.cmd", true, 0},
};
// Judged in place of the built-in table, so these cases can cover a payload with several earlier
// levels whatever the product table holds at present.
constexpr PayloadPromise kLevel3 = {kLevel3Rows, std::size(kLevel3Rows), 3};

TEST(PayloadVerdictTest, ALevel3PayloadCarriesOnePatchPerEarlierRevision) {
  // Checks the helper before the cases rely on it. LUMNAXIS.DLL has a patch from level 1 (1000)
  // and one from level 2 (11000, the row's id plus 10000). 1001 serves levels 1 and 2 alike, 1002
  // is needed from level 1 only, and the unchanged 1003 is absent. The script keeps its row's id,
  // 10000.
  EXPECT_EQ((std::vector<uint32_t>{1000, 11000, 1001, 1002, 10000}),
            SoundPayload(kLevel3).ids);
  const DamageCase cases[] = {
      {"sound", [](MemoryPayload*) {}, {}},
      {"the level-2 patch missing", [](MemoryPayload* p) { p->Remove(11000); },
       {"resource 11000 (LUMNAXIS.DLL from level 2) is missing: the product table says "
        "LUMNAXIS.DLL has a patch from level 2"}},
      {"the level-1 patch missing", [](MemoryPayload* p) { p->Remove(1000); },
       {"resource 1000 (LUMNAXIS.DLL) is missing: the product table says LUMNAXIS.DLL "
        "has a patch"}},
      {"a shared revision's patch bound for level 2 too",
       [](MemoryPayload* p) { p->Put(11001, PatchOf("LUMNBRIM.DLL").Encode()); },
       {"resource 11001 (LUMNBRIM.DLL from level 2) is bound, but the product table says "
        "LUMNBRIM.DLL at level 2 is the revision of level 1, whose patch serves it"}},
      {"a patch from a level already new",
       [](MemoryPayload* p) { p->Put(11002, PatchOf("LUMNCORE.DLL").Encode()); },
       {"resource 11002 (LUMNCORE.DLL from level 2) is bound, but the product table says "
        "LUMNCORE.DLL at level 2 is already the new revision"}},
      {"patches for a file never changed",
       [](MemoryPayload* p) {
         // Two ids of one unchanged file draw two different sentences: under the row's own id the
         // file "has no patch", while under the level-2 id the level "is already the new
         // revision".
         p->Put(1003, PatchOf("LUMNDUSK.DLL").Encode());
         p->Put(11003, PatchOf("LUMNDUSK.DLL").Encode());
       },
       {"resource 1003 (LUMNDUSK.DLL) is bound, but the product table says LUMNDUSK.DLL "
        "has no patch",
        "resource 11003 (LUMNDUSK.DLL from level 2) is bound, but the product table says "
        "LUMNDUSK.DLL at level 2 is already the new revision"}},
      {"a patch under the payload's own level",
       [](MemoryPayload* p) { p->Put(21000, PatchOf("LUMNAXIS.DLL").Encode()); },
       {"resource 21000 is bound, but no row of the product table has that id"}},
      {"the level-2 patch bound twice", [](MemoryPayload* p) { p->ids.push_back(11000); },
       {"resource 11000 (LUMNAXIS.DLL from level 2) is bound 2 times"}},
      {"the level-2 patch of another row's file",
       [](MemoryPayload* p) { p->bytes[11000] = PatchOf("LUMNBRIM.DLL").Encode(); },
       {"resource 11000 (LUMNAXIS.DLL from level 2) makes 'LUMNBRIM.DLL', not "
        "LUMNAXIS.DLL"}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPayload payload = SoundPayload(kLevel3);
    c.damage(&payload);
    // The promise must be passed here as well; left out, the payload would be judged against the
    // built-in table.
    const PayloadVerdict verdict = JudgePayload(payload, kLevel3);
    EXPECT_EQ(RefusalTexts(verdict), c.refusals);
  }
}

// The installations a patch serves: its own level and each after it that
// KEPT the revision, up to the payload's level.
TEST(PayloadRowsTest, APatchServesEveryEarlierLevelThatHoldsItsRevision) {
  // Levels 1 and 2 hold revision 100, and levels 3, 4 and 5 hold 300, since KEPT carries the
  // revision of the level before it.
  const RevisionBits revisions = RevisionBitsOf({100, KEPT, 300, KEPT, KEPT});
  const struct {
    int fromLevel, payloadLevel;
    // Bit n stands for level n, and bit 0 is unused. From level 1 to 5 the answer 0b00110 is
    // levels 1 and 2; from 3 to 5 it is 0b11000, levels 3 and 4, because the payload's own level
    // is not counted.
    uint32_t served;
  } kCases[] = {
      {1, 5, 0b00110}, {3, 5, 0b11000}, {3, 4, 0b01000}, {1, 2, 0b00010},
      {2, 5, 0},  // level 2 made no revision of its own
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.served, LevelsServed(revisions, c.fromLevel, c.payloadLevel))
        << c.fromLevel << " to " << c.payloadLevel;
}

}  // namespace
