#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fault_host.h"
#include "phases/file_table.h"
#include "phases/phases.h"
#include "tests/product/file_rows.h"
#include "tests/product/messages.h"
#include "tests/product/phase_fixture.h"

namespace {

class UpdateFilesTest : public PhaseTest {
 protected:
  // The state after a successful patch phase: rows 4, 7, 11 and 20 dropped,
  // a work copy and its patch for every other row, the old revision
  // installed and backed up.
  void SetUp() override {
    PhaseTest::SetUp();
    for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
      const std::string name = run.fileTable[i].fileName;
      WriteFile(install + "/" + name, "old " + name);
      WriteFile(backup + "/" + name, "old " + name);
      if (IsDroppedRow(i)) {
        run.fileTable[i].resourceId = 0;
        continue;
      }
      WriteFile(work + "/" + name, "new " + name);
      WriteFile(work + "/" + name.substr(0, name.find('.')) + ".PAT",
                MakeLiteralPatch(name, "old " + name, "new " + name));
    }
  }

  std::string Installed(int row) const {
    return ReadFile(install + "/" + run.fileTable[row].fileName);
  }
};

TEST_F(UpdateFilesTest, CopiesEveryNewFile) {
  StdoutCapture out;
  EXPECT_EQ(UpdateFiles(run), 1);
  std::string expected = MSG_UPDATE_HEADING;
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    const std::string name = run.fileTable[i].fileName;
    expected += IsDroppedRow(i) ? Row(MSG_UPDATING_NO_PATCH, name)
                                : Row(MSG_UPDATING_ROW, name) + MSG_OK;
  }
  EXPECT_EQ(out.Stop(), expected);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    const std::string name = run.fileTable[i].fileName;
    EXPECT_EQ(Installed(i), (IsDroppedRow(i) ? "old " : "new ") + name);
    // The work copies stay for the clean-up.
    EXPECT_EQ(Exists(work + "/" + name), !IsDroppedRow(i)) << name;
  }
}

TEST_F(UpdateFilesTest, RefusedCopyFallsBackToModuleReplacement) {
  // A read-only installed module refuses the copy; replacement puts the new
  // file in place all the same.
  MakeReadOnly(install + "/LUMNCORE.DLL");
  StdoutCapture out;
  EXPECT_EQ(UpdateFiles(run), 1);
  const std::string text = out.Stop();
  EXPECT_NE(text.find(Row(MSG_UPDATING_ROW, "LUMNCORE.DLL") + MSG_REPLACED),
            std::string::npos)
      << text;
  EXPECT_EQ(Installed(2), "new LUMNCORE.DLL");
}

TEST_F(UpdateFilesTest, ClearsTheWorkCopysAttributesNotTheInstalledOnes) {
  MakeReadOnly(work + "/LUMNAXIS.DLL");
  MakeReadOnly(install + "/LUMNBRIM.DLL");
  StdoutCapture out;
  EXPECT_EQ(UpdateFiles(run), 1);
  const std::string text = out.Stop();
  struct stat st;
  ASSERT_EQ(stat(Host(work + "/LUMNAXIS.DLL").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_NE(text.find(Row(MSG_UPDATING_ROW, "LUMNAXIS.DLL") + MSG_OK), std::string::npos);
  // The read-only installed file was not cleared first: the copy is
  // refused and replacement does the work.
  EXPECT_NE(text.find(Row(MSG_UPDATING_ROW, "LUMNBRIM.DLL") + MSG_REPLACED),
            std::string::npos)
      << text;
}

TEST_F(UpdateFilesTest, CopyAndReplacementBothRefusedStopsAtThatRow) {
  // A directory where the installed file should be takes neither.
  std::remove(Host(install + "/LUMNJADE.DLL").c_str());
  MakeDirectory(install + "/LUMNJADE.DLL");
  StdoutCapture out;
  EXPECT_EQ(UpdateFiles(run), 0);
  const std::string text = out.Stop();
  const std::regex tail(
      "\tUpdating LUMNJADE\\.DLL\\.\\.\\.\\.replace error \\([1-9][0-9]*\\) "
      "occurred\n\nFatal Error\\.  Could not copy or replace file "
      "C:\\\\LUMENAR\\\\LUMNJADE\\.DLL\\.\n$");
  EXPECT_TRUE(std::regex_search(text, tail)) << text;
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    if (i == 9) continue;
    const std::string name = run.fileTable[i].fileName;
    EXPECT_EQ(Installed(i), (i < 9 && !IsDroppedRow(i) ? "new " : "old ") + name);
  }
}

TEST_F(UpdateFilesTest, ReportsTheReplacementsCodeNotTheCopys) {
  FaultHost faults;
  faults.Fail(Os2Call::DosCopy, "C:\\LUMENAR\\LUMNCORE.DLL",
              ERROR_SHARING_VIOLATION);
  faults.Fail(Os2Call::DosReplaceModule, "C:\\LUMENAR\\LUMNCORE.DLL",
              ERROR_ACCESS_DENIED);
  StdoutCapture out;
  EXPECT_EQ(UpdateFiles(run), 0);
  EXPECT_EQ(out.Stop(),
            MSG_UPDATE_HEADING + Row(MSG_UPDATING_ROW, "LUMNAXIS.DLL") + MSG_OK +
                Row(MSG_UPDATING_ROW, "LUMNBRIM.DLL") + MSG_OK + Row(MSG_UPDATING_ROW, "LUMNCORE.DLL") +
                Text(MSG_REPLACE_ERROR, 5L) + CannotReplaceText("C:\\LUMENAR\\LUMNCORE.DLL"));
  EXPECT_EQ(Installed(2), "old LUMNCORE.DLL");
  EXPECT_EQ(Installed(3), "old LUMNDUSK.DLL");
}

// ---- Before the first replacement ---------------------------------------------

const char kMarker[] = "LUMENAR/" MENDRO_LEVEL_NAME "/UPDATING.RUN";

// Looks, when the first file is put in place, at what is on disk already,
// and notes every path flushed to disk until then.
class FirstReplacementWatch : public Os2HostWrapper {
 public:
  explicit FirstReplacementWatch(std::function<void()> look)
      : Os2HostWrapper(CurrentOs2Host()), look_(std::move(look)) {}

  APIRET DosCopy(PCSZ source, PCSZ target, ULONG options) override {
    Look();
    return Os2HostWrapper::DosCopy(source, target, options);
  }
  APIRET DosReplaceModule(PCSZ oldModule, PCSZ newModule,
                          PCSZ backupModule) override {
    Look();
    return Os2HostWrapper::DosReplaceModule(oldModule, newModule, backupModule);
  }
  APIRET OsFlushFile(PCSZ path) override {
    if (!looked_) flushed.push_back(path);
    return Os2HostWrapper::OsFlushFile(path);
  }
  APIRET OsFlushFilesData(const PCSZ* paths, ULONG count,
                          ULONG* failed) override {
    if (!looked_) flushedData.insert(flushedData.end(), paths, paths + count);
    return Os2HostWrapper::OsFlushFilesData(paths, count, failed);
  }

  // Before the first replacement: flushed with the directory that names
  // them, and flushed alone.
  std::vector<std::string> flushed, flushedData;

 private:
  void Look() {
    if (!looked_) look_();
    looked_ = true;
  }
  std::function<void()> look_;
  bool looked_ = false;
  ScopedOs2Host installed_{this};
};

TEST_F(UpdateFilesTest, EverythingARunCutShortNeedsIsOnDiskBeforeTheFirst) {
  const std::string script = ScriptTable[0].fileName;
  WriteFile(backup + "/" + script, "old " + script);
  bool looked = false;
  std::string batch;
  bool marked = false;
  FirstReplacementWatch watch([&] {
    looked = true;
    batch = ReadFile(install + "/" RECOVERY_BATCH_NAME);
    marked = Exists(kMarker);
  });
  StdoutCapture out;
  EXPECT_EQ(UpdateFiles(run), 1);
  out.Stop();
  ASSERT_TRUE(looked);
  const std::string first =
      "COPY C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNAXIS.DLL "
      "C:\\LUMENAR\\LUMNAXIS.DLL\r\n";
  EXPECT_EQ(batch.substr(0, first.size()), first);
  EXPECT_NE(batch.find(":end\r\n"), std::string::npos);
  EXPECT_TRUE(marked);
  // Every backup copy (the originals of the files about to be replaced)
  // and every work copy.
  std::vector<std::string> files = {"C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\" + script};
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    const std::string name = run.fileTable[i].fileName;
    files.push_back("C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\" + name);
    if (!IsDroppedRow(i)) files.push_back("C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\" + name);
  }
  for (const std::string& file : files) {
    EXPECT_NE(std::find(watch.flushedData.begin(), watch.flushedData.end(), file),
              watch.flushedData.end())
        << file;
  }
  // The work copies' directory and the backup copies' directory, after
  // the files.
  const std::vector<std::string> directories = {
      "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED", "C:\\LUMENAR\\" MENDRO_LEVEL_NAME};
  ASSERT_GE(watch.flushed.size(), directories.size());
  EXPECT_EQ(std::vector<std::string>(watch.flushed.begin(),
                                     watch.flushed.begin() + 2),
            directories);
  // With every file in place the batch file goes; the marker stays until
  // the run has finished.
  EXPECT_FALSE(Exists(install + "/" RECOVERY_BATCH_NAME));
  EXPECT_TRUE(Exists(kMarker));
}

TEST_F(UpdateFilesTest, FailureKeepsTheBatchFileAndTheMarker) {
  FaultHost faults;
  faults.Fail(Os2Call::DosCopy, "C:\\LUMENAR\\LUMNDUSK.DLL", ERROR_SHARING_VIOLATION);
  faults.Fail(Os2Call::DosReplaceModule, "C:\\LUMENAR\\LUMNDUSK.DLL",
              ERROR_ACCESS_DENIED);
  StdoutCapture out;
  EXPECT_EQ(UpdateFiles(run), 0);
  out.Stop();
  EXPECT_NE(ReadFile(install + "/" RECOVERY_BATCH_NAME).find("LUMNDUSK.DLL"),
            std::string::npos);
  EXPECT_TRUE(Exists(kMarker));
}

// A backup copy, a work copy, a recovery batch file or a marker that
// cannot be made sure of on disk stops the phase before anything is
// replaced, and says which file; the batch file and the marker are taken
// away again, so that nothing tells of a change.
TEST_F(UpdateFilesTest, NothingIsReplacedUnlessItsSafetyIsOnDisk) {
  const struct {
    Os2Call call;
    const char* pattern;
    APIRET result;
    const char* named;  // the path the fatal line names
  } cases[] = {
      {Os2Call::OsFlushFile, "*\\" MENDRO_LEVEL_NAME "\\LUMNJADE.DLL", ERROR_WRITE_FAULT,
       "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\LUMNJADE.DLL"},
      {Os2Call::OsFlushFile, "*\\PATCHED\\LUMNTIDE.DLL", ERROR_WRITE_FAULT,
       "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNTIDE.DLL"},
      {Os2Call::OsFlushFile, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED", ERROR_WRITE_FAULT,
       "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED"},
      {Os2Call::OsFlushFile, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME, ERROR_WRITE_FAULT,
       "C:\\LUMENAR\\" MENDRO_LEVEL_NAME},
      {Os2Call::OsFileOpen, "*\\UPDATING.RUN", ENOSPC,
       "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\UPDATING.RUN"},
      {Os2Call::OsFlushFile, "*\\UPDATING.RUN", ERROR_WRITE_FAULT,
       "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\UPDATING.RUN"},
      {Os2Call::OsFileOpen, "*\\" RECOVERY_BATCH_NAME, ENOSPC, "C:\\LUMENAR\\" RECOVERY_BATCH_NAME},
      {Os2Call::OsFlushFile, "*\\" RECOVERY_BATCH_NAME, ERROR_WRITE_FAULT, "C:\\LUMENAR\\" RECOVERY_BATCH_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    FaultHost faults;
    faults.Fail(c.call, c.pattern, c.result);
    StdoutCapture out;
    EXPECT_EQ(UpdateFiles(run), 0);
    EXPECT_EQ(out.Stop(), MSG_UPDATE_HEADING + NotOnDiskText(c.named));
    for (int i = 0; i < FILE_TABLE_SIZE; ++i)
      EXPECT_EQ(Installed(i), "old " + std::string(run.fileTable[i].fileName));
    EXPECT_FALSE(Exists(kMarker));
    EXPECT_FALSE(Exists(install + "/" RECOVERY_BATCH_NAME));
    std::remove((install + "/MENDRO2.CMD").c_str());
    std::remove(Host(kMarker).c_str());
  }
}

// Checked right before it is put in place, a work copy that is not what its
// patch builds is never installed, by this run or by the batch file.
TEST_F(UpdateFilesTest, WorkCopyThatIsNotTheNewFileIsNeverInstalled) {
  WriteFile(work + "/LUMNFERN.DLL", "damaged");
  StdoutCapture out;
  EXPECT_EQ(UpdateFiles(run), 0);
  const std::string text = out.Stop();
  const std::string tail =
      Row(MSG_UPDATING_ROW, "LUMNFERN.DLL") + MSG_PATCH_ERROR +
      PatchErrorBlock(9, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNFERN.PAT",
                      "General failure: NEW file corrupted!");
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  EXPECT_EQ(Installed(3), "new LUMNDUSK.DLL");
  EXPECT_EQ(Installed(5), "old LUMNFERN.DLL");
  EXPECT_EQ(Installed(6), "old LUMNGLEN.DLL");
  EXPECT_FALSE(Exists(work + "/LUMNFERN.DLL"));
}

// ---- Scripts ------------------------------------------------------------------

std::string Script(const ManagedFile& row) {
  return "/* " + std::string(row.fileName) + ", level 2 */\r\nsay 'hello'\r\n";
}

class UpdateScriptsTest : public PhaseTest {
 protected:
  void SetUp() override {
    PhaseTest::SetUp();
    for (const ManagedFile& row : ScriptTable) {
      SetTestResource(row.resourceId, Script(row));
      WriteFile(install + "/" + row.fileName, "old script");
    }
  }

  std::string Installed(int row) const {
    return ReadFile(install + "/" + ScriptTable[row].fileName);
  }

  // No temporary script is left in the work directory.
  void ExpectNoTemporaryScripts() const {
    for (const ManagedFile& row : ScriptTable)
      EXPECT_FALSE(Exists(work + "/" + row.fileName)) << row.fileName;
  }
};

TEST_F(UpdateScriptsTest, InstallsEveryScriptEvenOverAReadOnlyOne) {
  MakeReadOnly(install + "/view.cmd");
  std::remove(Host(install + "/bundle.cmd").c_str());  // not yet installed
  StdoutCapture out;
  EXPECT_EQ(UpdateScripts(run), 1);
  std::string expected = MSG_UPDATE_HEADING;
  for (const ManagedFile& row : ScriptTable)
    expected += Row(MSG_UPDATING_SCRIPT_ROW, row.fileName) + MSG_OK;
  EXPECT_EQ(out.Stop(), expected);
  for (int i = 0; i < SCRIPT_TABLE_SIZE; ++i)
    EXPECT_EQ(Installed(i), Script(ScriptTable[i]));
  ExpectNoTemporaryScripts();
}

TEST_F(UpdateScriptsTest, RefusedCopyFallsBackToReplacement) {
  FaultHost faults;
  faults.Fail(Os2Call::DosCopy, "C:\\LUMENAR\\view.cmd",
              ERROR_SHARING_VIOLATION);
  StdoutCapture out;
  EXPECT_EQ(UpdateScripts(run), 1);
  EXPECT_NE(out.Stop().find(Row(MSG_UPDATING_SCRIPT_ROW, "view.cmd") + MSG_REPLACED),
            std::string::npos);
  EXPECT_EQ(Installed(2), Script(ScriptTable[2]));
  ExpectNoTemporaryScripts();
}

// The copies leave their directory's flush to the phase: once, after the
// last script, and a run whose new names cannot be made sure of on disk
// does not count itself finished.
TEST_F(UpdateScriptsTest, TheInstallationDirectoryIsFlushedOnceAfterTheLast) {
  FaultHost faults;
  StdoutCapture out;
  EXPECT_EQ(UpdateScripts(run), 1);
  out.Stop();
  EXPECT_EQ(faults.Calls(Os2Call::OsFlushFile), 1);

  FaultHost failing;
  failing.Fail(Os2Call::OsFlushFile, installDir, ERROR_WRITE_FAULT);
  StdoutCapture failed;
  EXPECT_EQ(UpdateScripts(run), 0);
  const std::string transcript = failed.Stop();
  const std::string lastRow = Row(MSG_UPDATING_SCRIPT_ROW, "bundle.cmd");
  EXPECT_EQ(transcript.substr(transcript.rfind(lastRow)),
            lastRow + MSG_OK + NotOnDiskText("C:\\LUMENAR"));
}

// ---- Scripts that cannot be installed ------------------------------------

// One way for a script to fail: what the test arranges, the row that
// fails, and the phase's whole transcript. The rows before it are
// installed, the failing row and those after it are not.
struct ScriptFailure {
  const char* name;
  void (*arrange)(class ScriptFailureTest& test, FaultHost& faults);
  int failingRow;
  std::string transcript;
  // The temporary script that stays in the work directory ("" for none).
  const char* temporaryLeft;
};

void PrintTo(const ScriptFailure& c, std::ostream* os) { *os << c.name; }

class ScriptFailureTest : public UpdateScriptsTest,
                          public ::testing::WithParamInterface<ScriptFailure> {
 public:
  using PhaseTest::Host;
  using PhaseTest::MakeDirectory;
  using PhaseTest::work;
  using PhaseTest::install;
};

TEST_P(ScriptFailureTest, StopsThePhaseAtThatScript) {
  const ScriptFailure& c = GetParam();
  FaultHost faults;
  c.arrange(*this, faults);
  StdoutCapture out;
  EXPECT_EQ(UpdateScripts(run), 0);
  EXPECT_EQ(out.Stop(), c.transcript);
  for (int i = 0; i < SCRIPT_TABLE_SIZE; ++i) {
    if (i < c.failingRow)
      EXPECT_EQ(Installed(i), Script(ScriptTable[i])) << i;
    else
      EXPECT_NE(Installed(i), Script(ScriptTable[i])) << i;
  }
  for (const ManagedFile& row : ScriptTable)
    EXPECT_EQ(Exists(work + "/" + row.fileName),
              std::string(c.temporaryLeft) == row.fileName)
        << row.fileName;
}

const ScriptFailure kScriptFailures[] = {
    {"Absent",
     [](ScriptFailureTest&, FaultHost&) {
       ClearTestResources();
       SetTestResource(10000, Script(ScriptTable[0]));
     },
     1,
     MSG_UPDATE_HEADING + Row(MSG_UPDATING_SCRIPT_ROW, "roam.cmd") + MSG_OK +
         Text(MSG_CANNOT_EXPORT_SCRIPT, "freshen.cmd", "C:\\LUMENAR\\" MENDRO_LEVEL_NAME),
     ""},
    {"Unloadable",
     [](ScriptFailureTest&, FaultHost&) {
       SetUnloadableTestResource(10002, 20);
     },
     2,
     MSG_UPDATE_HEADING + Row(MSG_UPDATING_SCRIPT_ROW, "roam.cmd") + MSG_OK +
         Row(MSG_UPDATING_SCRIPT_ROW, "freshen.cmd") + MSG_OK + Text(MSG_RESOURCE_NOT_LOADED, 10002L) +
         Text(MSG_CANNOT_EXPORT_SCRIPT, "view.cmd", "C:\\LUMENAR\\" MENDRO_LEVEL_NAME),
     ""},
    // The work directory fills up while the script is written out: the
    // truncated script is never installed.
    {"Truncated",
     [](ScriptFailureTest&, FaultHost& faults) {
       faults.FullAfter("*\\PATCHED\\*", 16 * 1024);
       SetTestResource(10000,
                       "/* roam */\r\n" + std::string(64 * 1024, ' '));
     },
     0,
     MSG_UPDATE_HEADING +
         Text(MSG_CANNOT_WRITE, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\roam.cmd") +
         DiskFullText(MSG_RERUN_UPDATE) +
         Text(MSG_CANNOT_EXPORT_SCRIPT, "roam.cmd", "C:\\LUMENAR\\" MENDRO_LEVEL_NAME),
     ""},
    // A directory where the installed script should be takes neither the
    // copy nor the replacement.
    {"CopyAndReplacementRefused",
     [](ScriptFailureTest& test, FaultHost&) {
       std::remove(test.Host(test.install + "/view.cmd").c_str());
       test.MakeDirectory(test.install + "/view.cmd");
     },
     2,
     MSG_UPDATE_HEADING + Row(MSG_UPDATING_SCRIPT_ROW, "roam.cmd") + MSG_OK +
         Row(MSG_UPDATING_SCRIPT_ROW, "freshen.cmd") + MSG_OK +
         Row(MSG_UPDATING_SCRIPT_ROW, "view.cmd") + MSG_IO_ERROR +
         Text(MSG_CANNOT_REPLACE_SCRIPT, "view.cmd"),
     ""},
    // The exported script is not found afterwards; the phase stops before
    // the copy and its deletion.
    {"ExportedScriptNotFound",
     [](ScriptFailureTest&, FaultHost& faults) {
       faults.Fail(Os2Call::DosQueryPathInfo, "*\\PATCHED\\view.cmd",
                   ERROR_FILE_NOT_FOUND);
     },
     2,
     MSG_UPDATE_HEADING + Row(MSG_UPDATING_SCRIPT_ROW, "roam.cmd") + MSG_OK +
         Row(MSG_UPDATING_SCRIPT_ROW, "freshen.cmd") + MSG_OK +
         Text(MSG_SCRIPT_NOT_EXPORTED, "view.cmd", "C:\\LUMENAR\\" MENDRO_LEVEL_NAME),
     "view.cmd"},
};

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptFailureTest, ::testing::ValuesIn(kScriptFailures),
    [](const ::testing::TestParamInfo<ScriptFailure>& info) {
      return std::string(info.param.name);
    });

}  // namespace
