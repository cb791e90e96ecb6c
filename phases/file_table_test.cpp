#include "phases/file_table.h"

#include <cstring>
#include <set>

#include "tests/product/file_rows.h"
#include "tests/product/phase_fixture.h"

namespace {

TEST(FileTableTest, RowsAsShipped) {
  ASSERT_EQ(FILE_TABLE_SIZE, kFileRowCount);
  ASSERT_EQ(SCRIPT_TABLE_SIZE, kScriptRowCount);
  ResetFileTable();
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    EXPECT_EQ(FileTable[i].resourceId, kFileRows[i].resourceId) << i;
    EXPECT_STREQ(FileTable[i].fileName, kFileRows[i].name) << i;
  }
  for (int i = 0; i < SCRIPT_TABLE_SIZE; ++i) {
    EXPECT_EQ(ScriptTable[i].resourceId, kScriptRows[i].resourceId) << i;
    EXPECT_STREQ(ScriptTable[i].fileName, kScriptRows[i].name) << i;
  }
}

TEST(FileTableTest, NoTwoRowsShareAPatchFile) {
  std::set<std::string> patches;
  for (const ManagedFile& row : FileTable)
    patches.insert(PatchFilePath("C:\\P", row.fileName));
  EXPECT_EQ(patches.size(), size_t(FILE_TABLE_SIZE));
}

TEST(FileTableTest, ResetRestoresDroppedRows) {
  FileTable[4].resourceId = 0;
  FileTable[20].resourceId = 0;
  ResetFileTable();
  EXPECT_EQ(FileTable[4].resourceId, 1004u);
  EXPECT_EQ(FileTable[20].resourceId, 3000u);
}

struct PathCase {
  const char* form;
  const char* dir;
  const char* name;
  const char* expected;
};

TEST(PathFormsTest, Forms) {
  const PathCase cases[] = {
      {"join", "C:\\PRODUCT", "LUMNAXIS.DLL", "C:\\PRODUCT\\LUMNAXIS.DLL"},
      {"work", "C:\\PRODUCT\\Mendro15.2", "LUMNAXIS.DLL",
       "C:\\PRODUCT\\Mendro15.2\\PATCHED\\LUMNAXIS.DLL"},
      {"patch", "C:\\PRODUCT\\Mendro15.2", "LUMNAXIS.DLL",
       "C:\\PRODUCT\\Mendro15.2\\PATCHED\\LUMNAXIS.PAT"},
      {"patch", "C:\\P", "LUMNSAGE.EXE", "C:\\P\\PATCHED\\LUMNSAGE.PAT"},
      {"patch", "C:\\P", "KESTRL2.DLL", "C:\\P\\PATCHED\\KESTRL2.PAT"},
      // The base name ends at the last dot; a name without one is whole.
      {"patch", "C:\\P", "A.B.DLL", "C:\\P\\PATCHED\\A.B.PAT"},
      {"patch", "C:\\P", "README", "C:\\P\\PATCHED\\README.PAT"},
      {"patch", "C:\\P", "roam.cmd", "C:\\P\\PATCHED\\roam.PAT"},
  };
  for (const PathCase& c : cases) {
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
  const std::string backup = install + "\\Mendro15.2";
  const std::string patch = PatchFilePath(backup.c_str(), "LUMNAXIS.DLL");
  EXPECT_EQ(patch, backup + "\\PATCHED\\LUMNAXIS.PAT");
  EXPECT_EQ(patch.size(), install.size() + 32);
}

using FileOpsTest = PhaseTest;

// Dropping a row never deletes what an earlier run left in the backup
// directory: it may be the only copy of the file's earlier revision.
TEST_F(FileOpsTest, DropPatchEntryClearsIdAndKeepsTheBackupCopy) {
  WriteFile(backup + "/LUMNEDGE.DLL", "old copy");
  DropPatchEntry(4);
  EXPECT_EQ(FileTable[4].resourceId, 0u);
  EXPECT_STREQ(FileTable[4].fileName, "LUMNEDGE.DLL");
  EXPECT_EQ(ReadFile(backup + "/LUMNEDGE.DLL"), "old copy");
  EXPECT_EQ(FileTable[5].resourceId, 1005u);
  DropPatchEntry(7);  // nothing left behind for this one
  EXPECT_EQ(FileTable[7].resourceId, 0u);
  EXPECT_FALSE(Exists(backup + "/LUMNHAZE.DLL"));
}

}  // namespace
