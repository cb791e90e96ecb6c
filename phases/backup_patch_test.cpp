#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "console/log.h"
#include "phases/file_table.h"
#include "phases/phases.h"
#include "phases/progress_interval.h"
#include "tests/product/messages.h"
#include "tests/product/phase_fixture.h"
#include "tvx/crc32.h"
#include "tvx/engine.h"
#include "tvx/tvx.h"

namespace fs = std::filesystem;

namespace {

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// ---- The progress interval -------------------------------------------------

TEST(ProgressIntervalTest, TenthOfTheBlocksPlusOneClampedTo16Bits) {
  // The expected value is blockCount / 10 + 1 in whole numbers, held to the largest int16_t. So
  // 327,669 gives 32,766 + 1 = 32,767 exactly, and 327,670 is the first count that is cut back.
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

// The record of what each file was before the update, as a map from name
// to its line's fields after the name.
std::map<std::string, std::string> RecordLines(const std::string& text) {
  std::map<std::string, std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.back(), '\r') << "CR LF line ends";
    const size_t blank = line.find(' ');
    lines[line.substr(0, blank)] = line.substr(blank + 1, line.size() - blank - 2);
  }
  return lines;
}

// Copies what is installed, replacing what an earlier run left; the copy
// that an earlier run left of a file no longer installed goes, read-only or
// not (the undo would put back a file that was not there), except while an
// update cut short is finished: then it is the copy of the original that
// the first run made, the installed file may be gone since, and it stays,
// with the record that run made.
TEST_F(BackUpTest, CopiesWhatIsInstalledAndReportsWhatIsNot) {
  for (const bool unfinished : {false, true}) {
    SCOPED_TRACE(unfinished ? "an update cut short" : "a fresh update");
    fs::remove_all(Host(backup));
    fs::create_directories(Host(backup));
    WriteFile(install + "/LUMNAXIS.DLL", "axis");
    WriteFile(install + "/LUMNEDGE.DLL", "edge");  // a row the export drops
    WriteFile(install + "/roam.cmd", "/* roam */");
    run.fileTable[4].resourceId = 0;
    WriteFile(backup + "/LUMNAXIS.DLL", "earlier");
    MakeReadOnly(backup + "/LUMNAXIS.DLL");
    WriteFile(backup + "/LUMNBRIM.DLL", "earlier");
    WriteFile(backup + "/freshen.cmd", "earlier script");
    MakeReadOnly(backup + "/freshen.cmd");
    if (unfinished) {
      WriteFile(backup + "/UPDATING.RUN", "begun");
      WriteFile(backup + "/BACKUP.LST", "kept\r\n");
    }

    StdoutCapture out;
    EXPECT_EQ(BackUpCurrentFiles(run), 1);

    std::string expected = MSG_BACKUP_HEADING;
    for (const ManagedFile& row : run.fileTable) {
      const std::string name = row.fileName;
      expected += Row(MSG_BACKING_UP_ROW, name);
      const bool copied = name == "LUMNAXIS.DLL" || name == "LUMNEDGE.DLL" ||
                          (unfinished && name == "LUMNBRIM.DLL");
      expected += copied ? MSG_OK : MSG_NOT_FOUND;
    }
    for (const ManagedFile& row : ScriptTable) {
      const std::string name = row.fileName;
      expected += Row(MSG_BACKING_UP_ROW, name);
      expected += name == "roam.cmd" || (unfinished && name == "freshen.cmd") ? MSG_OK
                                                                             : MSG_NOT_FOUND;
    }
    EXPECT_EQ(out.Stop(), expected);
    EXPECT_EQ(ReadFile(backup + "/LUMNAXIS.DLL"), unfinished ? "earlier" : "axis");
    EXPECT_EQ(ReadFile(backup + "/LUMNEDGE.DLL"), "edge");
    EXPECT_EQ(ReadFile(backup + "/roam.cmd"), "/* roam */");
    EXPECT_EQ(fs::exists(Host(backup + "/LUMNBRIM.DLL")), unfinished);
    EXPECT_EQ(fs::exists(Host(backup + "/freshen.cmd")), unfinished);
    if (unfinished) {
      EXPECT_EQ(ReadFile(backup + "/BACKUP.LST"), "kept\r\n");
      continue;
    }
    const std::map<std::string, std::string> record = RecordLines(ReadFile(backup + "/BACKUP.LST"));
    EXPECT_EQ(record.size(), static_cast<size_t>(FILE_TABLE_SIZE + SCRIPT_TABLE_SIZE));
    for (const auto& [name, fields] : record) {
      SCOPED_TRACE(name);
      if (name == "LUMNAXIS.DLL")
        EXPECT_EQ(fields, "4 " + Hex8(Crc32String("axis")));
      else if (name == "roam.cmd")
        EXPECT_EQ(fields, "10 " + Hex8(Crc32String("/* roam */")));
      else if (name != "LUMNEDGE.DLL")
        EXPECT_EQ(fields, "absent");
    }
  }
}

// The first installed file that cannot be backed up ends the phase with 0
// on its row; the rows after it are not visited, and the copies that
// earlier runs left stay.
TEST_F(BackUpTest, FirstRefusedCopyStopsThePhase) {
  enum Kind { kCopyIsDirectory, kInstalledIsDirectory, kInstalledIsFifo };
  const struct {
    const char* what;
    const char* name;
    Kind kind;
  } cases[] = {
      {"a directory in the copy's place", "LUMNDUSK.DLL", kCopyIsDirectory},
      {"a directory in the installed file's place", "LUMNFERN.DLL",
       kInstalledIsDirectory},
      {"a FIFO in the installed script's place", "view.cmd", kInstalledIsFifo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const ManagedFile& row : run.fileTable) {
      WriteFile(install + "/" + row.fileName, row.fileName);
      WriteFile(backup + "/" + row.fileName, "earlier");
    }
    for (const ManagedFile& row : ScriptTable) {
      WriteFile(install + "/" + row.fileName, row.fileName);
      WriteFile(backup + "/" + row.fileName, "earlier");
    }
    std::remove(Host(backup + "/" + c.name).c_str());
    const std::string installed = install + "/" + c.name;
    if (c.kind == kCopyIsDirectory) {
      MakeDirectory(backup + "/" + c.name);
    } else {
      std::remove(Host(installed).c_str());
      if (c.kind == kInstalledIsDirectory) {
        MakeDirectory(installed);
      } else {
        ASSERT_EQ(mkfifo(Host(installed).c_str(), 0644), 0);
      }
    }

    StdoutCapture out;
    EXPECT_EQ(BackUpCurrentFiles(run), 0);
    std::string expected = MSG_BACKUP_HEADING;
    bool after = false;
    for (const ManagedFile* table :
         std::initializer_list<const ManagedFile*>{run.fileTable, ScriptTable}) {
      const int size = table == run.fileTable ? FILE_TABLE_SIZE : SCRIPT_TABLE_SIZE;
      for (int i = 0; i < size; ++i) {
        const std::string name = table[i].fileName;
        if (after) {
          EXPECT_EQ(ReadFile(backup + "/" + name), "earlier") << name;
          continue;
        }
        after = name == c.name;
        expected += Row(MSG_BACKING_UP_ROW, name) + (after ? MSG_BACKUP_FAILED : MSG_OK);
        if (after) expected += BackupStopText(std::string(installDir) + "\\" + name);
        EXPECT_EQ(ReadFile(backup + "/" + name), after ? "" : name) << name;
      }
    }
    EXPECT_EQ(out.Stop(), expected);
    std::filesystem::remove_all(Host(install));
    std::filesystem::remove_all(Host(backup));
  }
}

// ---- Patching ---------------------------------------------------------------

// Bytes that differ from run to run of the loop but not between runs.
std::string Bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // The multiplication spreads neighbouring seeds apart, as Prepare passes bare row numbers. All
  // arithmetic wraps at 32 bits, so the bytes repeat from run to run.
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  return bytes;
}

// The lines of a row the engine refused, ending the phase.
std::string RefusedRowLines(const std::string& name, int code,
                            const std::string& text) {
  return Row(MSG_PATCHING_ROW, name + ".DLL") + MSG_PATCH_ERROR +
         PatchErrorBlock(code, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\" + name + ".PAT",
                         text);
}

class PatchTest : public PhaseTest {
 protected:
  // Give row its backup copy and its patch; returns the NEW bytes.
  std::string Prepare(int row, size_t newSize, unsigned blockSize = 4) {
    const std::string name = run.fileTable[row].fileName;
    const std::string oldBytes = Bytes(100 + row, row);
    const std::string newBytes = Bytes(newSize, row + 100);
    WriteFile(backup + "/" + name, oldBytes);
    WriteFile(PatchFile(row), MakeLiteralPatch(name, oldBytes, newBytes, blockSize));
    return newBytes;
  }

  std::string PatchFile(int row) const {
    std::string name = run.fileTable[row].fileName;
    return work + "/" + name.substr(0, name.rfind('.')) + ".PAT";
  }

  std::string WorkCopy(int row) const {
    return work + "/" + run.fileTable[row].fileName;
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
    run = FreshRun();
    KeepRows({0});
    const std::string newBytes =
        Prepare(0, size_t(c.blockCount - 1) * c.blockSize, c.blockSize);
    StdoutCapture out;
    ASSERT_EQ(PatchFiles(run), 1);
    const std::string text = out.Stop();
    const std::string start = Row(MSG_PATCHING_ROW, "LUMNAXIS.DLL");
    const size_t from = text.find(start);
    ASSERT_NE(from, std::string::npos) << text;
    const size_t end = text.find(MSG_OK, from);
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
  ASSERT_EQ(PatchFiles(run), 1);
  const std::string console = out.Stop();

  std::string expected = MSG_PATCH_HEADING;
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    const std::string name = run.fileTable[i].fileName;
    expected += run.fileTable[i].resourceId ? Row(MSG_PATCHING_ROW, name) + MSG_OK
                                        : Row(MSG_PATCHING_NO_PATCH, name);
  }
  std::string console_without_dots = console;
  // Only the dots between a name's "...." and its "OK" go.
  for (const char* name : {"LUMNAXIS.DLL", "LUMNCORE.DLL"}) {
    const std::string row = Row(MSG_PATCHING_ROW, name);
    size_t at = console_without_dots.find(row) + row.size();
    size_t ok = console_without_dots.find(MSG_OK, at);
    console_without_dots.erase(at, ok - at);
  }
  EXPECT_EQ(console_without_dots, expected);

  std::string log = ReadFile(install + "/Mendro.Log");
  log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
  ASSERT_NE(log.find(MSG_PATCH_HEADING), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.find(MSG_PATCH_HEADING)), expected);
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
    EXPECT_EQ(PatchFiles(run), 1);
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
  EXPECT_EQ(PatchFiles(run), 1);
  const std::string text = out.Stop();
  EXPECT_NE(text.find(Row(MSG_PATCHING_ROW, "LUMNAXIS.DLL") + MSG_ALREADY_APPLIED),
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
  ASSERT_EQ(TvxApplyFile(run.engine, "C:\\LUMENAR\\NOSUCH.PAT",
                         "C:\\LUMENAR\\A", "C:\\LUMENAR\\B"),
            TVX_ERR_OPEN_PATCH);
  StdoutCapture out;
  EXPECT_EQ(PatchFiles(run), 0);
  std::string expected = MSG_PATCH_HEADING;
  expected += Row(MSG_PATCHING_ROW, "LUMNAXIS.DLL") + MSG_READ_ERROR +
              Text(MSG_READ_PATCH_ERROR_BLOCK, 0,
                   "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNAXIS.PAT",
                   "Can't open TVX file!");
  EXPECT_EQ(out.Stop(), expected);
  EXPECT_FALSE(Exists(WorkCopy(1)));
}

// A patch whose reads the system refuses (here the process's own memory
// at address 0, which reads with EIO) keeps the engine's code and text,
// and standard error names the patch with the system's reason: a read
// error, not an invalid patch.
TEST_F(PatchTest, ARefusedReadOfThePatchIsNamedWithItsReason) {
  KeepRows({1});
  Prepare(1, 8);
  const std::string host = Host(PatchFile(1));
  TvxHeadInfo head{};
  ASSERT_EQ(TVX_ReadHead(host.c_str(), &head), TVX_HEAD_OK);
  run.memo.RememberHead(1, head);  // as the revision check left it
  std::remove(host.c_str());
  ASSERT_EQ(symlink("/proc/self/mem", host.c_str()), 0);
  testing::internal::CaptureStderr();
  StdoutCapture out;
  EXPECT_EQ(PatchFiles(run), 0);
  const std::string text = out.Stop();
  const std::string failure = RefusedRowLines("LUMNBRIM", 3, "Invalid TVX file!");
  ASSERT_GE(text.size(), failure.size()) << text;
  EXPECT_EQ(text.substr(text.size() - failure.size()), failure);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            ReasonLine(host, std::strerror(EIO)));
}

TEST_F(PatchTest, EngineRefusalStopsThePhaseAtThatRow) {
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) Prepare(i, 12);
  run.fileTable[4].resourceId = 0;
  // Row 8's backup copy is not the revision its patch was made from.
  WriteFile(backup + "/LUMNISLE.DLL", "another revision");
  StdoutCapture out;
  EXPECT_EQ(PatchFiles(run), 0);
  const std::string text = out.Stop();
  EXPECT_NE(text.find(Row(MSG_PATCHING_NO_PATCH, "LUMNEDGE.DLL")),
            std::string::npos);
  const std::string failure =
      RefusedRowLines("LUMNISLE", 6, "Incorrect OLD file!");
  ASSERT_GE(text.size(), failure.size());
  EXPECT_EQ(text.substr(text.size() - failure.size()), failure);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i)
    EXPECT_EQ(Exists(WorkCopy(i)), i < 8 && i != 4) << i;
}

// A backup copy that is missing (its copy failed) stops the phase at that
// row with the engine's error for an OLD file that cannot be opened.
TEST_F(PatchTest, MissingBackupCopyStopsThePhaseAtThatRow) {
  KeepRows({0, 1, 2});
  Prepare(0, 12);
  Prepare(1, 12);
  Prepare(2, 12);
  std::remove(Host(backup + "/LUMNBRIM.DLL").c_str());
  StdoutCapture out;
  EXPECT_EQ(PatchFiles(run), 0);
  std::string expected = MSG_PATCH_HEADING + Row(MSG_PATCHING_ROW, "LUMNAXIS.DLL");
  const std::string text = out.Stop();
  ASSERT_EQ(text.substr(0, expected.size()), expected);
  const std::string failure =
      MSG_OK + RefusedRowLines("LUMNBRIM", 7, "Can't open OLD file!");
  ASSERT_GE(text.size(), failure.size());
  EXPECT_EQ(text.substr(text.size() - failure.size()), failure);
  EXPECT_EQ(text.find(Row(MSG_PATCHING_ROW, "LUMNCORE.DLL")), std::string::npos);
  EXPECT_TRUE(Exists(WorkCopy(0)));
  EXPECT_FALSE(Exists(WorkCopy(1)));
  EXPECT_FALSE(Exists(WorkCopy(2)));
}

}  // namespace
