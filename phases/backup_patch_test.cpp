#include <algorithm>
#include <regex>
#include <string>

#include "phases/file_table.h"
#include "phases/phase_test_support.h"
#include "phases/phases.h"
#include "phases/progress_interval.h"
#include "tvx/tvx.h"
#include "update/log.h"

namespace {

// ---- The progress interval -------------------------------------------------

TEST(ProgressIntervalTest, TenthOfTheBlocksPlusOneClampedTo16Bits) {
  const struct {
    uint32_t blockCount;
    int16_t interval;
  } cases[] = {
      {0, 1},           {1, 1},           {9, 1},
      {10, 2},          {1730, 174},      {67314, 6732},
      {167562, 16757},  {327669, 32767},  {327670, 32767},
      {400000, 32767},  {0xFFFFFFFFu, 32767},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgressInterval(c.blockCount), c.interval) << c.blockCount;
}

// ---- Backing up -------------------------------------------------------------

using BackUpTest = PhaseTest;

TEST_F(BackUpTest, CopiesWhatIsInstalledAndReportsWhatIsNot) {
  WriteFile(install + "/LUMNAXIS.DLL", "axis");
  WriteFile(install + "/LUMNEDGE.DLL", "edge");  // a row the export drops
  WriteFile(install + "/roam.cmd", "/* roam */");
  FileTable[4].resourceId = 0;
  // A read-only copy from an earlier run is replaced, and a copy of a file
  // no longer installed goes.
  WriteFile(backup + "/LUMNAXIS.DLL", "earlier");
  MakeReadOnly(backup + "/LUMNAXIS.DLL");
  WriteFile(backup + "/LUMNBRIM.DLL", "earlier");

  StdoutCapture out;
  EXPECT_EQ(BackUpCurrentFiles(installDir, backupDir), 1);

  std::string expected = "Backing up current files....\n";
  for (const ManagedFile& row : FileTable) {
    const std::string name = row.fileName;
    expected += "\tBacking up " + name + "....";
    expected += name == "LUMNAXIS.DLL" || name == "LUMNEDGE.DLL"
                    ? "OK\n"
                    : "not found\n";
  }
  for (const ManagedFile& row : ScriptTable) {
    const std::string name = row.fileName;
    expected += "\tBacking up " + name + "....";
    expected += name == "roam.cmd" ? "OK\n" : "not found\n";
  }
  EXPECT_EQ(out.Stop(), expected);
  EXPECT_EQ(ReadFile(backup + "/LUMNAXIS.DLL"), "axis");
  EXPECT_EQ(ReadFile(backup + "/LUMNEDGE.DLL"), "edge");
  EXPECT_EQ(ReadFile(backup + "/roam.cmd"), "/* roam */");
  EXPECT_FALSE(Exists(backup + "/LUMNBRIM.DLL"));
}

TEST_F(BackUpTest, RefusedCopiesFailButNeverStopThePhase) {
  for (const ManagedFile& row : FileTable)
    WriteFile(install + "/" + row.fileName, row.fileName);
  for (const ManagedFile& row : ScriptTable)
    WriteFile(install + "/" + row.fileName, row.fileName);
  // The backup directory does not exist: every copy is refused.
  StdoutCapture out;
  EXPECT_EQ(BackUpCurrentFiles(installDir, "C:\\LUMENAR\\NOSUCH"), 1);
  const std::string text = out.Stop();
  size_t failed = 0;
  for (size_t at = text.find("....failed\n"); at != std::string::npos;
       at = text.find("....failed\n", at + 1))
    ++failed;
  EXPECT_EQ(failed, size_t(FILE_TABLE_SIZE + SCRIPT_TABLE_SIZE)) << text;
}

TEST_F(BackUpTest, DirectoryInTheCopysPlaceFails) {
  WriteFile(install + "/LUMNAXIS.DLL", "axis");
  MakeDirectory(backup + "/LUMNAXIS.DLL");
  StdoutCapture out;
  EXPECT_EQ(BackUpCurrentFiles(installDir, backupDir), 1);
  EXPECT_NE(out.Stop().find("\tBacking up LUMNAXIS.DLL....failed\n"),
            std::string::npos);
}

// ---- Patching ---------------------------------------------------------------

// Bytes that differ from run to run of the loop but not between runs.
std::string Bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  return bytes;
}

class PatchTest : public PhaseTest {
 protected:
  // Give row its backup copy and its patch; returns the NEW bytes.
  std::string Prepare(int row, size_t newSize, unsigned blockSize = 4) {
    const std::string name = FileTable[row].fileName;
    const std::string oldBytes = Bytes(100 + row, row);
    const std::string newBytes = Bytes(newSize, row + 100);
    WriteFile(backup + "/" + name, oldBytes);
    WriteFile(PatchFile(row), MakeLiteralPatch(oldBytes, newBytes, blockSize));
    return newBytes;
  }

  std::string PatchFile(int row) const {
    std::string name = FileTable[row].fileName;
    return work + "/" + name.substr(0, name.rfind('.')) + ".PAT";
  }

  std::string WorkCopy(int row) const {
    return work + "/" + FileTable[row].fileName;
  }
};

TEST_F(PatchTest, OneDotPerIntervalBetweenNameAndResult) {
  const struct {
    uint32_t blockCount;
    unsigned blockSize;
    size_t dots;
  } cases[] = {
      {9, 4, 9},
      {1730, 4, 10},
      {67314, 4, 10},
      // Past 327,669 blocks the interval stays at 32,767.
      {400000, 1, 13},
  };
  for (const auto& c : cases) {
    ResetFileTable();
    KeepRows({0});
    const std::string newBytes =
        Prepare(0, size_t(c.blockCount - 1) * c.blockSize, c.blockSize);
    StdoutCapture out;
    ASSERT_EQ(PatchFiles(installDir, backupDir), 1);
    const std::string text = out.Stop();
    const std::string start = "\tPatching LUMNAXIS.DLL....";
    const size_t from = text.find(start);
    ASSERT_NE(from, std::string::npos) << text;
    const size_t end = text.find("OK\n", from);
    ASSERT_NE(end, std::string::npos) << text;
    const std::string between = text.substr(from + start.size(),
                                            end - from - start.size());
    EXPECT_EQ(between, std::string(c.dots, '.')) << c.blockCount;
    EXPECT_EQ(ReadFile(WorkCopy(0)), newBytes);
  }
}

TEST_F(PatchTest, DotsStayOutOfTheLog) {
  KeepRows({0, 2});
  const std::string axis = Prepare(0, 4 * 1729);
  const std::string core = Prepare(2, 33);
  LogSetPath("C:\\LUMENAR\\Mendro.Log");
  StdoutCapture out;
  ASSERT_EQ(PatchFiles(installDir, backupDir), 1);
  const std::string console = out.Stop();

  std::string expected = "Patching files....\n";
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    expected += "\tPatching " + std::string(FileTable[i].fileName) + "....";
    expected += FileTable[i].resourceId ? "OK\n" : "no patch necessary\n";
  }
  std::string console_without_dots = console;
  // Only the dots between a name's "...." and its "OK" go.
  for (const char* name : {"LUMNAXIS.DLL....", "LUMNCORE.DLL...."}) {
    size_t at = console_without_dots.find(name) + std::string(name).size();
    size_t ok = console_without_dots.find("OK\n", at);
    console_without_dots.erase(at, ok - at);
  }
  EXPECT_EQ(console_without_dots, expected);

  std::string log = ReadFile(install + "/Mendro.Log");
  log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
  ASSERT_NE(log.find("Patching files....\n"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.find("Patching files....\n")), expected);
  EXPECT_EQ(ReadFile(WorkCopy(0)), axis);
  EXPECT_EQ(ReadFile(WorkCopy(2)), core);
}

// A writable work copy left by an earlier run is deleted and rebuilt, also
// when it already carries the new file's checksum: only a copy that
// survives the deletion counts as a fix already applied.
TEST_F(PatchTest, WorkCopyFromAnEarlierRunIsRebuilt) {
  KeepRows({0});
  const std::string newBytes = Prepare(0, 40);
  for (const std::string& stale : {std::string("stale work copy"), newBytes}) {
    WriteFile(WorkCopy(0), stale);
    StdoutCapture out;
    EXPECT_EQ(PatchFiles(installDir, backupDir), 1);
    const std::string text = out.Stop();
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\tPatching LUMNAXIS\\.DLL\\.{4}\\.+OK\n")))
        << text;
    EXPECT_EQ(ReadFile(WorkCopy(0)), newBytes);
  }
}

TEST_F(PatchTest, ReadOnlyWorkCopyAlreadyNewIsAFixAlreadyApplied) {
  KeepRows({0, 1});
  const std::string newBytes = Prepare(0, 40);
  Prepare(1, 8);
  WriteFile(WorkCopy(0), newBytes);
  MakeReadOnly(WorkCopy(0));
  StdoutCapture out;
  EXPECT_EQ(PatchFiles(installDir, backupDir), 1);
  const std::string text = out.Stop();
  EXPECT_NE(text.find("\tPatching LUMNAXIS.DLL....fix already applied!\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\tPatching LUMNBRIM\\.DLL\\.{4}\\.+OK\n")))
      << text;
}

TEST_F(PatchTest, UnreadablePatchStopsWithTheReadErrorBlock) {
  KeepRows({0, 1});
  Prepare(1, 8);
  // The block's text is the last apply's: make it a known one.
  ASSERT_EQ(TVX_Apply("C:\\LUMENAR\\NOSUCH.PAT", "C:\\LUMENAR\\A",
                      "C:\\LUMENAR\\B"),
            TVX_ERR_OPEN_PATCH);
  StdoutCapture out;
  EXPECT_EQ(PatchFiles(installDir, backupDir), 0);
  std::string expected = "Patching files....\n";
  expected +=
      "\tPatching LUMNAXIS.DLL....read error occurred\n"
      "\nFatal Error.  Read patch error information:\n"
      "\tError code: 0\n"
      "\tFile: C:\\LUMENAR\\Mendro15.2\\PATCHED\\LUMNAXIS.PAT\n"
      "\tError text: Can't open TVX file!\n\n";
  EXPECT_EQ(out.Stop(), expected);
  EXPECT_FALSE(Exists(WorkCopy(1)));
}

TEST_F(PatchTest, EngineRefusalStopsThePhaseAtThatRow) {
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) Prepare(i, 12);
  FileTable[4].resourceId = 0;
  // Row 8's backup copy is not the revision its patch was made from.
  WriteFile(backup + "/LUMNISLE.DLL", "another revision");
  StdoutCapture out;
  EXPECT_EQ(PatchFiles(installDir, backupDir), 0);
  const std::string text = out.Stop();
  EXPECT_NE(text.find("\tPatching LUMNEDGE.DLL....no patch necessary\n"),
            std::string::npos);
  const std::string failure =
      "\tPatching LUMNISLE.DLL....patch error occurred\n"
      "\nFatal Error.  Patch file error information:\n"
      "\tError code: 6\n"
      "\tFile: C:\\LUMENAR\\Mendro15.2\\PATCHED\\LUMNISLE.PAT\n"
      "\tError text: Incorrect OLD file!\n\n";
  ASSERT_GE(text.size(), failure.size());
  EXPECT_EQ(text.substr(text.size() - failure.size()), failure);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i)
    EXPECT_EQ(Exists(WorkCopy(i)), i < 8 && i != 4) << i;
}

}  // namespace
