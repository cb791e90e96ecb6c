/*
 * Checks the tables of managed files, the paths formed from them and the dropping of rows from a
 * run's copy. The tables are held against separately kept rows in the test support, so a change to
 * a shipped id or name must be made in both places. The path tests work on strings alone, while
 * the FileOpsTest case needs the directories that PhaseTest sets up.
 */
#include "phases/file_table.h"

#include <cstring>
#include <set>

#include "tests/support/fault_host.h"
#include "os/os2.h"
#include "os/own_module.h"
#include "phases/run_state.h"
#include "tests/product/file_rows.h"
#include "tests/product/messages.h"
#include "tests/product/phase_fixture.h"

namespace {

TEST(FileTableTest, RowsAsShipped) {
  // The counts must match before the loops run, because they index the expected rows by the size
  // of the shipped tables.
  ASSERT_EQ(FILE_TABLE_SIZE, kFileRowCount);
  ASSERT_EQ(SCRIPT_TABLE_SIZE, kScriptRowCount);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    EXPECT_EQ(ProductFileTable[i].resourceId, kFileRows[i].resourceId) << i;
    EXPECT_STREQ(ProductFileTable[i].fileName, kFileRows[i].name) << i;
  }
  for (int i = 0; i < SCRIPT_TABLE_SIZE; ++i) {
    EXPECT_EQ(ScriptTable[i].resourceId, kScriptRows[i].resourceId) << i;
    EXPECT_STREQ(ScriptTable[i].fileName, kScriptRows[i].name) << i;
  }
}

// A patch path loses the file's extension, so X.DLL and X.EXE would both give X.PAT and the second
// export would overwrite the first. The set would then hold fewer paths than the table has rows.
TEST(FileTableTest, NoTwoRowsShareAPatchFile) {
  std::set<std::string> patches;
  for (const ManagedFile& row : ProductFileTable)
    patches.insert(PatchFilePath("C:\\P", row.fileName));
  EXPECT_EQ(patches.size(), size_t(FILE_TABLE_SIZE));
}

// A run's drops are its own: the next run starts with every row again.
TEST(RunStateTest, EachRunStartsWithEveryRow) {
  // Every row of the first run is dropped before the second run is made; if the two shared a
  // table, the second would start with ids of 0.
  RunState first = NewRunState("C:\\P", "C:\\P\\L", OS2_EXE_MODULE);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) DropPatchEntry(first, i);
  const RunState next = NewRunState("C:\\P", "C:\\P\\L", OS2_EXE_MODULE);
  EXPECT_EQ(next.installDir, "C:\\P");
  EXPECT_EQ(next.backupDir, "C:\\P\\L");
  EXPECT_EQ(next.payload, OS2_EXE_MODULE);
  EXPECT_EQ(next.placed, 0);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    EXPECT_EQ(first.fileTable[i].resourceId, 0u) << i;
    EXPECT_EQ(next.fileTable[i].resourceId, kFileRows[i].resourceId) << i;
    // A row remembered as proven is installed without its work copy being read back, so a new run
    // must not start with any.
    EXPECT_FALSE(next.memo.WorkCopyProven(i)) << i;
  }
}

// The form picks the function under test. For "join" dir is used as it stands; for the other two
// it is the backup directory, and PATCHED is added to it.
struct PathCase {
  const char* form;
  const char* dir;
  const char* name;
  const char* expected;
};

TEST(PathFormsTest, Forms) {
  const PathCase cases[] = {
      {"join", "C:\\PRODUCT", "LUMNAXIS.DLL", "C:\\PRODUCT\\LUMNAXIS.DLL"},
      {"work", "C:\\PRODUCT\\" MENDRO_LEVEL_NAME, "LUMNAXIS.DLL",
       "C:\\PRODUCT\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNAXIS.DLL"},
      {"patch", "C:\\PRODUCT\\" MENDRO_LEVEL_NAME, "LUMNAXIS.DLL",
       "C:\\PRODUCT\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNAXIS.PAT"},
      {"patch", "C:\\P", "LUMNSAGE.EXE", "C:\\P\\PATCHED\\LUMNSAGE.PAT"},
      {"patch", "C:\\P", "KESTRL2.DLL", "C:\\P\\PATCHED\\KESTRL2.PAT"},
      // The base name ends at the last dot; a name without one is whole.
      {"patch", "C:\\P", "A.B.DLL", "C:\\P\\PATCHED\\A.B.PAT"},
      {"patch", "C:\\P", "README", "C:\\P\\PATCHED\\README.PAT"},
      {"patch", "C:\\P", "roam.cmd", "C:\\P\\PATCHED\\roam.PAT"},
  };
  for (const PathCase& c : cases) {
    // Any form other than "join" and "work" is tried as a patch path.
    std::string path = std::strcmp(c.form, "join") == 0
                           ? JoinPath(c.dir, c.name)
                       : std::strcmp(c.form, "work") == 0
                           ? WorkCopyPath(c.dir, c.name)
                           : PatchFilePath(c.dir, c.name);
    EXPECT_EQ(path, c.expected) << c.form << " " << c.name;
  }
}

TEST(PathFormsTest, LongInstallationDirectoryIsKeptWhole) {
  // 259 characters, the longest installation directory accepted.
  const std::string install = "C:\\" + std::string(256, 'D');
  const std::string backup = install + "\\" MENDRO_LEVEL_NAME;
  const std::string patch = PatchFilePath(backup.c_str(), "LUMNAXIS.DLL");
  EXPECT_EQ(patch, backup + "\\PATCHED\\LUMNAXIS.PAT");
  // The 32 characters are a backslash and the level name, 11 together, and the 21 of
  // \PATCHED\LUMNAXIS.PAT. The whole path has 259 + 32 = 291, so a fixed buffer of 260 would cut
  // it short.
  EXPECT_EQ(patch.size(), install.size() + 32);
}

using FileOpsTest = PhaseTest;

// Dropping a row never deletes what an earlier run left in the backup
// directory: it may be the only copy of the file's earlier revision.
TEST_F(FileOpsTest, DropPatchEntryClearsIdAndKeepsTheBackupCopy) {
  const std::string name = kFileRows[4].name;
  WriteFile(backup + "/" + name, "old copy");
  DropPatchEntry(run, 4);
  EXPECT_EQ(run.fileTable[4].resourceId, 0u);
  // Only the id is cleared: the phases still print the name of a dropped row.
  EXPECT_EQ(run.fileTable[4].fileName, name);
  EXPECT_EQ(ReadFile(backup + "/" + name), "old copy");
  // The row after it keeps its id, so the drop touches one row alone.
  EXPECT_EQ(run.fileTable[5].resourceId, kFileRows[5].resourceId);
  DropPatchEntry(run, 7);  // nothing left behind for this one
  EXPECT_EQ(run.fileTable[7].resourceId, 0u);
  EXPECT_FALSE(Exists(backup + "/" + kFileRows[7].name));
}

}  // namespace
