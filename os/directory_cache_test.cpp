// Case-insensitive lookups through kept directory listings: the layer's own
// changes keep them true without reading the directory again, and changes
// made behind the layer's back are found, never answered from a stale
// listing.
#include "os/directory_cache.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <functional>
#include <string>

#include "os/host_path.h"
#include "os/os2.h"
#include "tests/support/test_drive.h"

namespace {

// For a missing name `host` still holds a path: the spelling on disk for the directories found and
// the spelling asked for in the last part.
struct Lookup {
  std::string host;  // relative to the drive's root
  bool exists;
};

// Resolution succeeds for a missing last name too, so NO_ERROR is expected either way and `exists`
// tells the two apart. The drive's root and the separator after it are cut off: "C:\\LUMENAR\\X"
// gives "Lumenar/X".
Lookup Resolve(const TestDrive& drive, const std::string& path) {
  HostPath resolved;
  EXPECT_EQ(NO_ERROR, ResolveOs2Path(path.c_str(), &resolved));
  std::string relative = resolved.host.substr(drive.root().size());
  if (!relative.empty()) relative.erase(0, 1);
  return {relative, resolved.exists};
}

// Starts each test with listings already kept, so that a reading counted later is caused by the
// test's own lookups.
class DirectoryCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.WriteFile("Lumenar/lumnaxis.dll", "axis");
    drive_.WriteFile("Lumenar/LUMNCORE.DLL", "core");
    drive_.MakeDir("Lumenar/Mendro15.2");
    // Every directory on the way read once.
    Resolve(drive_, "C:\\LUMENAR\\MENDRO15.2\\X");
    // X is missing, and a missing name is always answered by a fresh reading, so the kept listing
    // of Lumenar surely holds what was written above.
    Resolve(drive_, "C:\\LUMENAR\\X");
  }
  TestDrive drive_;
};

// The names asked for differ in case from those on disk, so the exact path alone could not find
// them. They must come from the kept listings.
TEST_F(DirectoryCacheTest, RepeatedLookupsReadNoDirectory) {
  const long before = DirectoryReadings();
  for (int i = 0; i < 3; ++i) {
    Lookup axis = Resolve(drive_, "C:\\LUMENAR\\LUMNAXIS.DLL");
    EXPECT_EQ(axis.host, "Lumenar/lumnaxis.dll");
    EXPECT_TRUE(axis.exists);
    EXPECT_TRUE(Resolve(drive_, "C:\\lumenar\\mendro15.2").exists);
  }
  // This holds only because the names looked up exist; a missing one would have cost a reading in
  // each round.
  EXPECT_EQ(DirectoryReadings(), before);
}

// Each of the layer's own changes, and what a lookup then finds without
// reading a directory again.
TEST_F(DirectoryCacheTest, OwnChangesKeepTheListingsTrue) {
  // The cases run in order on one drive and build on each other: "delete" removes what "copy"
  // made, "file in new dir" needs the directory of "create dir", and "remove dir" needs that
  // directory emptied by the case before it. Keep the order when adding one.
  struct Case {
    const char* change;
    std::function<void()> make;
    const char* path;
    Lookup expected;
  };
  // Names on disk keep the spelling they were made with, here mixed case, while the lookup asks in
  // another. After a removal the expected path ends in the spelling asked for, as with PATCHED in
  // the last case, because no entry is left to take it from.
  const Case cases[] = {
      {"copy", [] { DosCopy("C:\\LUMENAR\\LUMNAXIS.DLL",
                            "C:\\LUMENAR\\MENDRO15.2\\LumnAxis.Dll", 1); },
       "C:\\LUMENAR\\MENDRO15.2\\LUMNAXIS.DLL",
       {"Lumenar/Mendro15.2/LumnAxis.Dll", true}},
      {"delete", [] { DosDelete("C:\\LUMENAR\\MENDRO15.2\\LUMNAXIS.DLL"); },
       "C:\\LUMENAR\\MENDRO15.2\\lumnaxis.dll",
       {"Lumenar/Mendro15.2/lumnaxis.dll", false}},
      {"stream", [] { std::fclose(OsFileOpen("C:\\LUMENAR\\New.Pat", "wb")); },
       "C:\\LUMENAR\\NEW.PAT", {"Lumenar/New.Pat", true}},
      {"text stream", [] { std::fclose(OsFileOpen("C:\\LUMENAR\\M2.Cmd", "w")); },
       "C:\\LUMENAR\\m2.cmd", {"Lumenar/M2.Cmd", true}},
      {"append", [] { std::fclose(OsFileOpen("C:\\LUMENAR\\Mendro.Log", "a")); },
       "C:\\LUMENAR\\MENDRO.LOG", {"Lumenar/Mendro.Log", true}},
      {"create dir", [] { DosCreateDir("C:\\LUMENAR\\MENDRO15.2\\Patched", nullptr); },
       "C:\\LUMENAR\\MENDRO15.2\\PATCHED", {"Lumenar/Mendro15.2/Patched", true}},
      {"file in new dir",
       [] { DosCopy("C:\\LUMENAR\\LUMNCORE.DLL",
                    "C:\\LUMENAR\\MENDRO15.2\\PATCHED\\LUMNCORE.DLL", 1); },
       "C:\\LUMENAR\\MENDRO15.2\\PATCHED\\lumncore.dll",
       {"Lumenar/Mendro15.2/Patched/LUMNCORE.DLL", true}},
      {"replace module",
       [] { DosReplaceModule("C:\\LUMENAR\\Lumnjade.dll",
                             "C:\\LUMENAR\\MENDRO15.2\\PATCHED\\LUMNCORE.DLL",
                             nullptr); },
       "C:\\LUMENAR\\LUMNJADE.DLL", {"Lumenar/Lumnjade.dll", true}},
      {"delete in new dir",
       [] { DosDelete("C:\\LUMENAR\\MENDRO15.2\\PATCHED\\LUMNCORE.DLL"); },
       "C:\\LUMENAR\\MENDRO15.2\\PATCHED\\LUMNCORE.DLL",
       {"Lumenar/Mendro15.2/Patched/LUMNCORE.DLL", false}},
      {"remove dir", [] { DosDeleteDir("C:\\LUMENAR\\MENDRO15.2\\PATCHED"); },
       "C:\\LUMENAR\\MENDRO15.2\\PATCHED",
       {"Lumenar/Mendro15.2/PATCHED", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    c.make();
    // Taken after the change, so that readings made by the change itself do not count and the
    // difference is the lookup's alone.
    const long before = DirectoryReadings();
    Lookup found = Resolve(drive_, c.path);
    EXPECT_EQ(found.host, c.expected.host);
    EXPECT_EQ(found.exists, c.expected.exists);
    // A missing name is confirmed by one fresh reading; a present one
    // comes from the kept listing.
    EXPECT_EQ(DirectoryReadings() - before, c.expected.exists ? 0 : 1);
  }
}

// Changes made by another process between two lookups.
TEST_F(DirectoryCacheTest, ChangesBehindTheListingsAreFound) {
  // `make` works on host paths and not through the Dos* calls, so the kept listings are not told
  // of the change.
  struct Case {
    const char* change;
    // The one case that writes a file casts the const away, which is allowed because `drive_`
    // itself is not const.
    std::function<void(const TestDrive&)> make;
    const char* path;
    Lookup expected;
  };
  // Works on exact host spellings. A failed ASSERT leaves only this lambda; the test then goes on
  // to its lookup.
  auto move = [](const TestDrive& d, const char* from, const char* to) {
    ASSERT_EQ(0, rename(d.Host(from).c_str(), d.Host(to).c_str()));
  };
  // State carries over here too: the first case leaves Lumnaxis.DLL, which the fourth expects
  // inside the renamed LUMENAR, and the fifth starts from LUMENAR. In the last case the file is
  // missing, yet its directory must already show the new spelling mendro15.2.
  const Case cases[] = {
      {"file renamed to another case",
       [&](const TestDrive& d) { move(d, "Lumenar/lumnaxis.dll", "Lumenar/Lumnaxis.DLL"); },
       "C:\\LUMENAR\\LUMNAXIS.DLL", {"Lumenar/Lumnaxis.DLL", true}},
      {"file made in another case",
       [](const TestDrive& d) { const_cast<TestDrive&>(d).WriteFile("Lumenar/lumnfern.dll", "f"); },
       "C:\\LUMENAR\\LUMNFERN.DLL", {"Lumenar/lumnfern.dll", true}},
      {"file removed",
       [](const TestDrive& d) { std::remove(d.Host("Lumenar/LUMNCORE.DLL").c_str()); },
       "C:\\LUMENAR\\lumncore.dll", {"Lumenar/lumncore.dll", false}},
      {"directory renamed to another case",
       [&](const TestDrive& d) { move(d, "Lumenar", "LUMENAR"); },
       "C:\\lumenar\\Lumnaxis.dll", {"LUMENAR/Lumnaxis.DLL", true}},
      {"directory on the way renamed",
       [&](const TestDrive& d) { move(d, "LUMENAR/Mendro15.2", "LUMENAR/mendro15.2"); },
       "C:\\LUMENAR\\MENDRO15.2\\NEW.DLL", {"LUMENAR/mendro15.2/NEW.DLL", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    c.make(drive_);
    // Readings are not counted here, since noticing such a change may cost one; only the answer
    // has to be right.
    Lookup found = Resolve(drive_, c.path);
    EXPECT_EQ(found.host, c.expected.host);
    EXPECT_EQ(found.exists, c.expected.exists);
  }
}

}  // namespace
