/*
 * Tests the file and script tables, the path forms, the dropping of a row, the clearing of
 * attributes and the export of a single resource. The table and path tests need no files, while
 * the others use the PhaseTest fixture and look at the files left behind. FileTable is shared by
 * the whole process, so tests that depend on its starting ids call ResetFileTable first or rely on
 * the fixture. The export tests check four things together: return value, printed text, the absent
 * flag and the resources still held.
 */
#include "phases/file_table.h"
#include "phases/resource_export.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <set>

#include "os/fault_host.h"
#include "os/os2.h"
#include "phases/phase_test_support.h"
#include "tests/support/file_rows.h"

namespace {

TEST(FileTableTest, RowsAsShipped) {
  // The counts must agree before the loops run, since one index walks both arrays and would
  // otherwise read past the shorter one.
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
  // The patch name drops the extension, so a .DLL and an .EXE of one base name would share a .PAT
  // file, and the second export would replace the first. A collision makes the set smaller than
  // the table.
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
  // Selects the function under test: "join" is JoinPath, "work" is WorkCopyPath, and any other
  // text falls through to PatchFilePath.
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
  // The name outlives the drop because UpdateFiles still prints it for a row without work.
  EXPECT_STREQ(FileTable[4].fileName, "LUMNEDGE.DLL");
  EXPECT_EQ(ReadFile(backup + "/LUMNEDGE.DLL"), "old copy");
  // The neighbouring row must keep its id.
  EXPECT_EQ(FileTable[5].resourceId, 1005u);
  DropPatchEntry(7);  // nothing left behind for this one
  EXPECT_EQ(FileTable[7].resourceId, 0u);
  EXPECT_FALSE(Exists(backup + "/LUMNHAZE.DLL"));
}

TEST_F(FileOpsTest, ClearFileAttributesKeepsArchiveBitAndTimeStamps) {
  const std::string file = install + "/LUMNAXIS.DLL";
  const char* path = "C:\\LUMENAR\\LUMNAXIS.DLL";
  WriteFile(file, "module");
  // An odd second and a fraction: FDATE/FTIME cannot hold either.
  const timespec times[2] = {{1000000001, 123456789}, {1000000003, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host(file).c_str(), times, 0), 0);

  FILESTATUS3 status{};
  ASSERT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status),
            NO_ERROR);
  status.attrFile =
      FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
  ASSERT_EQ(DosSetPathInfo(path, FIL_STANDARD, &status, sizeof status, 0),
            NO_ERROR);
  // Read after the setup has written the status back, so that only a change made by
  // ClearFileAttributes can show.
  struct stat before;
  ASSERT_EQ(stat(Host(file).c_str(), &before), 0);

  EXPECT_EQ(ClearFileAttributes(path), NO_ERROR);

  FILESTATUS3 after{};
  ASSERT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &after, sizeof after),
            NO_ERROR);
  EXPECT_EQ(after.attrFile, FILE_ARCHIVED);
  struct stat now;
  ASSERT_EQ(stat(Host(file).c_str(), &now), 0);
  EXPECT_EQ(now.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadFile(file), "module");
}

TEST_F(FileOpsTest, ClearFileAttributesOfMissingPathChangesNothing) {
  StdoutCapture out;
  EXPECT_NE(ClearFileAttributes("C:\\LUMENAR\\NOSUCH.DLL"), NO_ERROR);
  EXPECT_EQ(out.Stop(), "");
  EXPECT_FALSE(Exists(install + "/NOSUCH.DLL"));
}

// ---- ExportResource -------------------------------------------------------

using ExportResourceTest = PhaseTest;

// The same file in two spellings: the system path for the code under test, and the fixture's path
// for WriteFile and ReadFile.
const char kPatchPath[] = "C:\\LUMENAR\\Mendro15.2\\PATCHED\\LUMNAXIS.PAT";
const char kPatchFile[] = "LUMENAR/Mendro15.2/PATCHED/LUMNAXIS.PAT";

TEST_F(ExportResourceTest, WritesTheResourceByteForByte) {
  // The count is needed because the text holds a null: without it the string would end after TVX.
  // The 16 bytes are the fifteen written characters and the literal's closing null. A text-mode
  // write could alter the line feed.
  std::string bytes("TVX\0\r\n\x1A\xFF binary", 16);
  SetTestResource(1000, bytes);
  WriteFile(kPatchFile, std::string(100, 'x'));  // longer, replaced whole
  // Neither 0 nor 1, so a 0 afterwards proves that ExportResource set the flag itself.
  int absent = 7;
  StdoutCapture out;
  EXPECT_EQ(ExportResource(PayloadModule(), 1000, kPatchPath, &absent), 1);
  EXPECT_EQ(out.Stop(), "");
  EXPECT_EQ(absent, 0);
  EXPECT_EQ(ReadFile(kPatchFile), bytes);
  EXPECT_EQ(HeldTestResources(), 0);
}

// A resource of no bytes still counts as present: the call succeeds, the flag is 0 and a file of
// length zero is made.
TEST_F(ExportResourceTest, EmptyResourceGivesEmptyFile) {
  SetTestResource(10000, "");
  int absent = 7;
  EXPECT_EQ(ExportResource(PayloadModule(), 10000, kPatchPath, &absent), 1);
  EXPECT_EQ(absent, 0);
  EXPECT_TRUE(Exists(kPatchFile));
  EXPECT_EQ(ReadFile(kPatchFile), "");
  EXPECT_EQ(HeldTestResources(), 0);
}

// Nothing is printed because absence means different things to the callers: the export phase drops
// a patch row, while UpdateScript reports a failure.
TEST_F(ExportResourceTest, AbsentResourceIsReportedOnlyThroughTheFlag) {
  int absent = 0;
  StdoutCapture out;
  EXPECT_EQ(ExportResource(PayloadModule(), 1004, kPatchPath, &absent), 0);
  EXPECT_EQ(out.Stop(), "");
  EXPECT_EQ(absent, 1);
  EXPECT_FALSE(Exists(kPatchFile));
}

TEST_F(ExportResourceTest, UnloadableResource) {
  SetUnloadableTestResource(1005, 64);
  int absent = 7;
  StdoutCapture out;
  EXPECT_EQ(ExportResource(PayloadModule(), 1005, kPatchPath, &absent), 0);
  EXPECT_EQ(out.Stop(),
            "\nFatal error.  Can't get resource 1005 for export.\n");
  // The resource is there but cannot be loaded, so the flag stays 0 and the caller cannot mistake
  // the failure for absence.
  EXPECT_EQ(absent, 0);
  EXPECT_FALSE(Exists(kPatchFile));
  EXPECT_EQ(HeldTestResources(), 0);
}

TEST_F(ExportResourceTest, FileThatCannotBeOpened) {
  SetTestResource(1000, "patch");
  WriteFile(kPatchFile, "kept");
  MakeReadOnly(kPatchFile);
  int absent = 7;
  StdoutCapture out;
  EXPECT_EQ(ExportResource(PayloadModule(), 1000, kPatchPath, &absent), 0);
  EXPECT_EQ(out.Stop(), std::string("\nFatal error.  Can't open '") +
                            kPatchPath + "' for writing.\n");
  EXPECT_EQ(absent, 0);
  // The old content survives, so a refused open must not have emptied the file first.
  EXPECT_EQ(ReadFile(kPatchFile), "kept");
  EXPECT_EQ(HeldTestResources(), 0);

  // A missing directory fails the same way.
  StdoutCapture again;
  EXPECT_EQ(ExportResource(PayloadModule(), 1000, "C:\\NOWHERE\\LUMNAXIS.PAT", &absent), 0);
  EXPECT_EQ(again.Stop(),
            "\nFatal error.  Can't open 'C:\\NOWHERE\\LUMNAXIS.PAT' for "
            "writing.\n");
  // The resource must be given back on this path too, whether it was taken before or after the
  // open failed.
  EXPECT_EQ(HeldTestResources(), 0);
}

TEST_F(ExportResourceTest, FullDiskLeavesNoCutFile) {
  // Too large to fit: the write fails. Then, with the disk already full, a
  // small resource that only the close can fail to store.
  for (size_t size : {size_t(256 * 1024), size_t(100)}) {
    // Made anew for each size, so each turn has its own limit.
    FaultHost disk;
    // The 256 KiB resource gets 16 KiB of room and fails in the write; the 100-byte one gets none.
    // Both must end in the same message and with no file.
    disk.FullAfter("*\\PATCHED\\*", size == 100 ? 0 : 16 * 1024);
    SetTestResource(1000, std::string(size, 'p'));
    int absent = 7;
    StdoutCapture out;
    EXPECT_EQ(ExportResource(PayloadModule(), 1000, kPatchPath, &absent), 0) << size;
    EXPECT_EQ(out.Stop(), std::string("\nFatal error.  Can't write '") + kPatchPath +
                              "'.\n\nThe disk is full.  Make more room on the drive where "
                              "Lumenar is installed\nand run this mendro again: it finishes "
                              "the update.\n");
    EXPECT_EQ(absent, 0);
    EXPECT_FALSE(Exists(kPatchFile)) << size;
    EXPECT_EQ(HeldTestResources(), 0);
  }
}

}  // namespace
