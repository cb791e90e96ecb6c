/*
 * Proves that the two deletions of work files each remove their own kind, pass silently over what
 * is missing or refused, and can be repeated. Each test starts from a work directory filled for
 * every row and compares the names left in it.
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
      const std::string name = run.fileTable[i].fileName;
      // These names have to be the ones that PatchFilePath and WorkCopyPath build, or the
      // deletions would miss the files.
      WriteFile(work + "/" + BaseName(name) + ".PAT", "p");
      WriteFile(work + "/" + name, "n");
    }
    // Id 0 marks a row without a patch; its files are there all the same and must go too.
    for (int row = 0; row < FILE_TABLE_SIZE; ++row)
      if (IsDroppedRow(row)) run.fileTable[row].resourceId = 0;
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
  DeletePatchFiles(run);
  // The deletions go by the table's names, so a foreign file in the directory survives.
  std::set<std::string> expected = {"notes.txt"};
  for (const ManagedFile& row : run.fileTable) expected.insert(row.fileName);
  EXPECT_EQ(WorkFiles(), expected);
  DeletePatchFiles(run);  // a second time changes nothing
  EXPECT_EQ(WorkFiles(), expected);
  EXPECT_EQ(out.Stop(), "");
}

TEST_F(CleanUpTest, BothDeletionsEmptyTheWorkDirectoryAndCanRunAgain) {
  MakeReadOnly(work + "/LUMNCORE.DLL");  // attributes are not cleared
  StdoutCapture out;
  DeleteWorkCopies(run);
  DeletePatchFiles(run);
  // Only the read-only work copy stays; the patch file of the same row is deleted.
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"LUMNCORE.DLL"});
  DeleteWorkCopies(run);
  DeletePatchFiles(run);
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"LUMNCORE.DLL"});
  EXPECT_EQ(out.Stop(), "");
}

TEST_F(CleanUpTest, MissingWorkDirectoryIsNoError) {
  StdoutCapture out;
  RunIn("C:\\NOSUCH", "C:\\NOSUCH\\" MENDRO_LEVEL_NAME);
  DeleteWorkCopies(run);
  DeletePatchFiles(run);
  EXPECT_EQ(out.Stop(), "");
  // The fixture's own directory still holds two files per row: nothing outside the run's
  // directories was touched.
  EXPECT_EQ(WorkFiles().size(), size_t(2 * FILE_TABLE_SIZE));
}

}  // namespace
