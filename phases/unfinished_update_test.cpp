// An update cut short after its first replacement, and the run that
// finishes it: the marker, and how the revision check and the backup treat
// an installation that is partly at the new revision already.
#include <cerrno>
#include <cstdio>
#include <string>

#include "tests/support/fault_host.h"
#include "phases/file_table.h"
#include "phases/phases.h"
#include "phases/update_marker.h"
#include "tests/product/messages.h"
#include "tests/product/phase_fixture.h"

namespace {

const std::string kMarker = "LUMENAR/" MENDRO_LEVEL_NAME "/UPDATING.RUN";

using UpdateMarkerTest = PhaseTest;

TEST_F(UpdateMarkerTest, MarkedUntilCleared) {
  EXPECT_FALSE(IsUpdateUnfinished(backupDir));
  ASSERT_TRUE(MarkUpdateUnfinished(backupDir));
  EXPECT_TRUE(IsUpdateUnfinished(backupDir));
  EXPECT_EQ(ReadFile(kMarker),
            "The update of Lumenar to " MENDRO_LEVEL_NAME " was begun and has not "
            "finished.\r\nRun this mendro again to finish it.\r\n");
  ClearUnfinishedUpdate(backupDir);
  EXPECT_FALSE(IsUpdateUnfinished(backupDir));
  EXPECT_FALSE(Exists(kMarker));
}

// A marker found stands for files replaced already: nothing may take it
// away, so it is never written again.
TEST_F(UpdateMarkerTest, MarkerFoundIsKeptAsItIs) {
  WriteFile(kMarker, "left by a run cut short");
  FaultHost faults;
  faults.Fail(Os2Call::OsFileOpen, "*\\UPDATING.RUN", ENOSPC);
  EXPECT_TRUE(MarkUpdateUnfinished(backupDir));
  EXPECT_EQ(ReadFile(kMarker), "left by a run cut short");
}

TEST_F(UpdateMarkerTest, MarkerNotSureOnDiskIsAFailure) {
  {
    FaultHost faults;
    faults.Fail(Os2Call::OsFileOpen, "*\\UPDATING.RUN", ENOSPC);
    EXPECT_FALSE(MarkUpdateUnfinished(backupDir));
  }
  EXPECT_FALSE(Exists(kMarker));
  FaultHost faults;
  faults.Fail(Os2Call::OsFlushFile, "*\\UPDATING.RUN", ERROR_WRITE_FAULT);
  EXPECT_FALSE(MarkUpdateUnfinished(backupDir));
}

// The update is finished only once the marker's removal is on disk: a
// flush or a removal that fails is named, with the system's reason, and
// the update stays unfinished for the next run.
TEST_F(UpdateMarkerTest, FinishingFailsWhereTheRemovalIsNotOnDisk) {
  const std::string backup = backupDir;
  const struct {
    const char* what;
    Os2Call call;
    std::string pattern;
    std::string line;  // what the run is told
    bool markerStays;
  } cases[] = {
      {"the clean-up before the marker not flushed", Os2Call::OsFlushFile, "*\\PATCHED",
       Text(MSG_NOT_ON_DISK, (backup + "\\PATCHED").c_str()), true},
      {"the marker not removed", Os2Call::DosDelete, "*\\UPDATING.RUN",
       Text(MSG_CANNOT_DELETE, (backup + "\\UPDATING.RUN").c_str()), true},
      // The folder that named the marker is flushed last: a failure there
      // is the run's too, though the marker is gone from the cache.
      {"the marker's removal not flushed", Os2Call::OsFlushFile, backup,
       Text(MSG_NOT_ON_DISK, backup.c_str()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(MarkUpdateUnfinished(backupDir));
    StdoutCapture out;
    bool finished;
    {
      FaultHost faults;
      faults.Fail(c.call, c.pattern, ERROR_WRITE_FAULT);
      finished = FinishUnfinishedUpdate(backupDir);
    }
    EXPECT_FALSE(finished);
    EXPECT_EQ(out.Stop(), c.line);
    EXPECT_EQ(IsUpdateUnfinished(backupDir), c.markerStays);
    ClearUnfinishedUpdate(backupDir);
  }
  // Nothing failing, nothing said.
  StdoutCapture out;
  ASSERT_TRUE(MarkUpdateUnfinished(backupDir));
  EXPECT_TRUE(FinishUnfinishedUpdate(backupDir));
  EXPECT_EQ(out.Stop(), "");
  EXPECT_FALSE(IsUpdateUnfinished(backupDir));
}

// ---- The revision check -------------------------------------------------------

std::string OldRevision(const ManagedFile& row) {
  return "installed " + std::string(row.fileName);
}
std::string NewRevision(const ManagedFile& row) {
  return "level 2 of " + std::string(row.fileName);
}

class FinishingCheckTest : public PhaseTest {
 protected:
  // One patched row, LUMNAXIS.DLL, installed as `installed`.
  std::string Check(const std::string& installed) {
    KeepRows({0});
    const ManagedFile& row = run.fileTable[0];
    WriteFile(work + "/LUMNAXIS.PAT",
              MakeLiteralPatch(row.fileName, OldRevision(row), NewRevision(row)));
    WriteFile(install + "/LUMNAXIS.DLL", installed);
    StdoutCapture out;
    result_ = CheckFileVersions(run);
    return out.Stop();
  }
  int result_ = -1;
};

TEST_F(FinishingCheckTest, NewRevisionPassesOnlyWhileAnUpdateIsUnfinished) {
  const ManagedFile& row = run.fileTable[0];
  const struct {
    bool unfinished;
    std::string installed;
    int result;
  } cases[] = {
      {false, OldRevision(row), 1}, {false, NewRevision(row), 0},
      {true, OldRevision(row), 1},  {true, NewRevision(row), 1},
      {false, "a private fix", 0},  {true, "a private fix", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed + (c.unfinished ? ", unfinished" : ""));
    if (c.unfinished) WriteFile(kMarker, "");
    const std::string text = Check(c.installed);
    EXPECT_EQ(result_, c.result);
    const std::string lead = Row(MSG_CHECKING_ROW, "LUMNAXIS.DLL");
    const size_t at = text.find(lead);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string result = c.result ? MSG_OK : MSG_DIFFERENCE_ERROR;
    EXPECT_EQ(text.substr(at + lead.size(), result.size()), result) << text;
    std::remove(Host(kMarker).c_str());
    run = FreshRun();
  }
}

// ---- The backup ---------------------------------------------------------------

using FinishingBackUpTest = PhaseTest;

// The copies of the original revision stay, even where the installed file
// is new already; what has no copy yet is backed up as usual.
TEST_F(FinishingBackUpTest, KeepsTheCopiesOfAnUnfinishedUpdate) {
  WriteFile(kMarker, "");
  WriteFile(install + "/LUMNAXIS.DLL", "new axis");
  WriteFile(backup + "/LUMNAXIS.DLL", "original axis");
  WriteFile(install + "/roam.cmd", "new roam");
  WriteFile(backup + "/roam.cmd", "original roam");
  WriteFile(install + "/LUMNBRIM.DLL", "original brim");
  StdoutCapture out;
  EXPECT_EQ(BackUpCurrentFiles(run), 1);
  const std::string text = out.Stop();
  for (const char* name : {"LUMNAXIS.DLL", "LUMNBRIM.DLL", "roam.cmd"})
    EXPECT_NE(text.find(Row(MSG_BACKING_UP_ROW, name) + MSG_OK),
              std::string::npos)
        << name << "\n" << text;
  EXPECT_EQ(ReadFile(backup + "/LUMNAXIS.DLL"), "original axis");
  EXPECT_EQ(ReadFile(backup + "/roam.cmd"), "original roam");
  EXPECT_EQ(ReadFile(backup + "/LUMNBRIM.DLL"), "original brim");

  // Without the marker every copy is made afresh.
  std::remove(Host(kMarker).c_str());
  StdoutCapture again;
  EXPECT_EQ(BackUpCurrentFiles(run), 1);
  again.Stop();
  EXPECT_EQ(ReadFile(backup + "/LUMNAXIS.DLL"), "new axis");
}

}  // namespace
