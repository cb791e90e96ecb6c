/*
 * Checks the two deletions by what they leave behind. The fixture puts two files per table row
 * into the work directory; each test then runs the deletions, lists the names that remain and
 * expects no output.
 */
#include <dirent.h>

#include <set>
#include <string>

#include "phases/file_table.h"
#include "phases/phases.h"
#include "tests/product/file_rows.h"
#include "tests/product/phase_fixture.h"

namespace {

class CleanUpTest : public PhaseTest {
 protected:
  // Patch files and work copies for every row, dropped ones too.
  void SetUp() override {
    PhaseTest::SetUp();
    for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
      const std::string name = FileTable[i].fileName;
      WriteFile(work + "/" + BaseName(name) + ".PAT", "p");
      WriteFile(work + "/" + name, "n");
    }
    // Dropped rows get id 0 but keep their files, so a deletion that skipped such rows would leave
    // names behind and fail the tests.
    for (int row = 0; row < FILE_TABLE_SIZE; ++row)
      if (IsDroppedRow(row)) FileTable[row].resourceId = 0;
  }

  std::set<std::string> WorkFiles() const {
    std::set<std::string> names;
    DIR* dir = opendir(Host(work).c_str());
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.insert(entry->d_name);
    closedir(dir);
    return names;
  }
};

TEST_F(CleanUpTest, DeletePatchFilesLeavesTheWorkCopies) {
  WriteFile(work + "/notes.txt", "not ours");
  StdoutCapture out;
  DeletePatchFiles(backupDir);
  std::set<std::string> expected = {"notes.txt"};
  for (const ManagedFile& row : FileTable) expected.insert(row.fileName);
  EXPECT_EQ(WorkFiles(), expected);
  DeletePatchFiles(backupDir);  // a second time changes nothing
  EXPECT_EQ(WorkFiles(), expected);
  EXPECT_EQ(out.Stop(), "");
}

TEST_F(CleanUpTest, BothDeletionsEmptyTheWorkDirectoryAndCanRunAgain) {
  MakeReadOnly(work + "/LUMNCORE.DLL");  // attributes are not cleared
  StdoutCapture out;
  DeleteWorkCopies(backupDir);
  DeletePatchFiles(backupDir);
  // The read-only work copy is the one file whose deletion is refused; the refusal must neither
  // stop the other rows nor print anything.
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"LUMNCORE.DLL"});
  DeleteWorkCopies(backupDir);
  DeletePatchFiles(backupDir);
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"LUMNCORE.DLL"});
  EXPECT_EQ(out.Stop(), "");
}

TEST_F(CleanUpTest, MissingWorkDirectoryIsNoError) {
  StdoutCapture out;
  DeleteWorkCopies("C:\\NOSUCH");
  DeletePatchFiles("C:\\NOSUCH");
  EXPECT_EQ(out.Stop(), "");
  // The fixture's own directory still holds both files of each row: the calls touched only the
  // path they were given.
  EXPECT_EQ(WorkFiles().size(), size_t(2 * FILE_TABLE_SIZE));
}

}  // namespace
