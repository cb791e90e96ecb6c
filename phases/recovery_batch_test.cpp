#include <cstdlib>
#include <string>

#include "tests/support/fault_host.h"
#include "phases/batch_path.h"
#include "phases/file_table.h"
#include "phases/phases.h"
#include "tests/product/file_rows.h"
#include "tests/product/phase_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/product/messages.h"

namespace {

// ---- Paths as batch arguments ---------------------------------------------

TEST(BatchArgumentTest, QuotesOnlyWhatTheCommandProcessorWouldSplit) {
  const struct {
    const char* path;
    const char* argument;
  } cases[] = {
      {"D:\\DESK\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNAXIS.DLL",
       "D:\\DESK\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNAXIS.DLL"},
      {"C:\\Lumenar-1.5_x!#@{}[]~'\\A.DLL", "C:\\Lumenar-1.5_x!#@{}[]~'\\A.DLL"},
      {"C:\\\xC4rger\\A.DLL", "C:\\\xC4rger\\A.DLL"},  // a national letter
      {"C:\\My Apps\\A.DLL", "\"C:\\My Apps\\A.DLL\""},
      {"C:\\My\tApps\\A.DLL", "\"C:\\My\tApps\\A.DLL\""},
      {"C:\\R&D\\A.DLL", "\"C:\\R&D\\A.DLL\""},
      {"C:\\A|B\\A.DLL", "\"C:\\A|B\\A.DLL\""},
      {"C:\\A<B>\\A.DLL", "\"C:\\A<B>\\A.DLL\""},
      {"C:\\A^B\\A.DLL", "\"C:\\A^B\\A.DLL\""},
      {"C:\\Tools(old)\\A.DLL", "\"C:\\Tools(old)\\A.DLL\""},
      {"C:\\A,B;C=D\\A.DLL", "\"C:\\A,B;C=D\\A.DLL\""},
      {"C:\\A+B\\A.DLL", "\"C:\\A+B\\A.DLL\""},
      {"C:\\100%\\A.DLL", "\"C:\\100%%\\A.DLL\""},
      {"C:\\%PATH%\\A.DLL", "\"C:\\%%PATH%%\\A.DLL\""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(BatchSafeDirectory(c.path)) << c.path;
    EXPECT_EQ(BatchArgument(c.path), c.argument) << c.path;
  }
}

TEST(BatchArgumentTest, RefusesWhatNoQuotingCarries) {
  // The literals are split before "B" because a hex escape takes every hex digit that follows:
  // "\x1AB" would be one character.
  for (const char* dir : {"C:\\Say \"Hi\"", "C:\\A\nB", "C:\\A\rB",
                          "C:\\A\x1A" "B", "C:\\A\x7F" "B", "C:\\A\x01"})
    EXPECT_FALSE(BatchSafeDirectory(dir)) << dir;
  // A tab passes although it is a control character: quotes can carry it, as the table above
  // shows.
  EXPECT_TRUE(BatchSafeDirectory("C:\\A\tB"));
  EXPECT_TRUE(BatchSafeDirectory(""));
}

// ---- The file -----------------------------------------------------------------

const char kTrailer[] =
    "goto end\r\n\r\n"
    ":error\r\n"
    "echo.\r\n"
    "echo Fatal error copying file occurred.\r\n"
    "echo.\r\n\r\n"
    ":end\r\n";

class RecoveryBatchTest : public PhaseTest {
 protected:
  void DropTheRowsWithoutPatch() {
    for (int row = 0; row < FILE_TABLE_SIZE; ++row)
      if (IsDroppedRow(row)) run.fileTable[row].resourceId = 0;
  }
};

TEST_F(RecoveryBatchTest, ListsEveryRowStillInTheUpdate) {
  MakeDirectory("D");
  MakeDirectory("D/DESK");
  ScopedEnv driveD("OS2_DRIVE_D", Host("D").c_str());
  DropTheRowsWithoutPatch();
  WriteFile("D/DESK/" RECOVERY_BATCH_NAME, "an earlier file, longer than any run's, "
                                  + std::string(10000, 'x'));
  StdoutCapture out;
  RunIn("D:\\DESK", "D:\\DESK\\" MENDRO_LEVEL_NAME);
  WriteRecoveryBatch(run);
  EXPECT_EQ(out.Stop(), "");

  std::string expected;
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    if (IsDroppedRow(i)) continue;
    const std::string name = run.fileTable[i].fileName;
    expected += "COPY D:\\DESK\\" MENDRO_LEVEL_NAME "\\PATCHED\\" + name + " D:\\DESK\\" +
                name + "\r\n";
    expected += "if errorlevel 1 goto error\r\n";
    expected += "ERASE D:\\DESK\\" MENDRO_LEVEL_NAME "\\PATCHED\\" + name + "\r\n\r\n";
  }
  expected += kTrailer;
  const std::string text = ReadFile("D/DESK/" RECOVERY_BATCH_NAME);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.substr(0, text.find("\r\n\r\n") + 4),
            "COPY D:\\DESK\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNAXIS.DLL "
            "D:\\DESK\\LUMNAXIS.DLL\r\n"
            "if errorlevel 1 goto error\r\n"
            "ERASE D:\\DESK\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNAXIS.DLL\r\n\r\n");
}

TEST_F(RecoveryBatchTest, AllRowsDroppedLeavesOnlyTheTrailer) {
  for (ManagedFile& row : run.fileTable) row.resourceId = 0;
  WriteRecoveryBatch(run);
  EXPECT_EQ(ReadFile(install + "/" RECOVERY_BATCH_NAME), kTrailer);
}

TEST_F(RecoveryBatchTest, SpecialCharactersCannotChangeTheCommands) {
  const std::string dir = "My Apps & (Tools) 100%";
  MakeDirectory(dir);
  const std::string installPath = "C:\\" + dir;
  const std::string backupPath = installPath + "\\" MENDRO_LEVEL_NAME;
  for (int i = 1; i < FILE_TABLE_SIZE; ++i) run.fileTable[i].resourceId = 0;
  RunIn(installPath, backupPath);
  WriteRecoveryBatch(run);
  EXPECT_EQ(ReadFile(dir + "/" RECOVERY_BATCH_NAME),
            "COPY \"C:\\My Apps & (Tools) 100%%\\" MENDRO_LEVEL_NAME "\\PATCHED\\"
            "LUMNAXIS.DLL\" \"C:\\My Apps & (Tools) 100%%\\LUMNAXIS.DLL\"\r\n"
            "if errorlevel 1 goto error\r\n"
            "ERASE \"C:\\My Apps & (Tools) 100%%\\" MENDRO_LEVEL_NAME "\\PATCHED\\"
            "LUMNAXIS.DLL\"\r\n\r\n" +
                std::string(kTrailer));
}

TEST_F(RecoveryBatchTest, DirectoryNameNoQuotingCarriesGetsNoFile) {
  const std::string dir = "Say \"Hi\"";
  MakeDirectory(dir);
  const std::string installPath = "C:\\" + dir;
  RunIn(installPath, installPath + "\\" MENDRO_LEVEL_NAME);
  WriteRecoveryBatch(run);
  EXPECT_FALSE(Exists(dir + "/" RECOVERY_BATCH_NAME));

  // A line end in the backup directory is refused the same way.
  RunIn(installDir, "C:\\LUMENAR\\Mendro\r\nDEL C:\\*");
  WriteRecoveryBatch(run);
  EXPECT_FALSE(Exists(install + "/" RECOVERY_BATCH_NAME));
}

TEST_F(RecoveryBatchTest, NoFileWhereItCannotBeCreated) {
  StdoutCapture out;
  RunIn("C:\\NOSUCH", "C:\\NOSUCH\\" MENDRO_LEVEL_NAME);
  WriteRecoveryBatch(run);
  EXPECT_EQ(out.Stop(), "");
  EXPECT_FALSE(Exists("NOSUCH"));
}

// Written before the first replacement, the file is there when the phase
// fails: writing it again, on a disk that is full by now, must not take it
// away.
TEST_F(RecoveryBatchTest, FileAlreadyInPlaceIsLeftAsItIs) {
  WriteRecoveryBatch(run);
  const std::string first = ReadFile(install + "/" RECOVERY_BATCH_NAME);
  ASSERT_NE(first.find(":end\r\n"), std::string::npos);
  FaultHost disk;
  disk.FullAfter("C:\\LUMENAR\\" RECOVERY_BATCH_NAME, 0);
  WriteRecoveryBatch(run);
  EXPECT_EQ(ReadFile(install + "/" RECOVERY_BATCH_NAME), first);
}

TEST_F(RecoveryBatchTest, CutFileIsRemoved) {
  FaultHost disk;
  disk.FullAfter("C:\\LUMENAR\\" RECOVERY_BATCH_NAME, 4096);
  // A long backup directory makes the file larger than the room left.
  const std::string longBackup = "C:\\LUMENAR\\" + std::string(200, 'B');
  RunIn(installDir, longBackup);
  WriteRecoveryBatch(run);
  EXPECT_FALSE(Exists(install + "/" RECOVERY_BATCH_NAME));
}

}  // namespace
