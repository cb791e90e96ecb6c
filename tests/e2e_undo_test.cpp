// The shipped mendro undoing an update (/R): the backup copies proven
// before anything is replaced, the original revision put back (modules in
// use by module replacement), an undo cut short finished by the next, and
// the update's and the undo's markers each answered soundly by the other
// mode. Each compares the whole console, the log and every file on the
// drive.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/installation.h"
#include "tests/product/file_rows.h"
#include "tests/product/messages.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "update/exit_status.h"

namespace fs = std::filesystem;

namespace {

const char kLog[] = "/LUMENAR/Mendro.Log";
const std::string kDisplay = UndoDisplayText("C:\\LUMENAR");
const char kUndone[] = MSG_BLANK_LINE MSG_UNDONE;
const char kCannot[] = MSG_UNDO_REFUSED;
const char kNothingToUndo[] = MSG_NOTHING_TO_UNDO;

// Files that were not installed before the update.
using Absent = std::set<std::string>;

// The check's lines, up to the row named `stopAt`, whose line ends with
// `stop` and ends the check; the files `absent` before the update are
// passed by as such.
std::string CheckLines(const std::string& stopAt = "", const std::string& stop = "",
                       const Absent& absent = {}) {
  std::string out = MSG_CHECK_BACKUPS_HEADING;
  for (const FileRow& r : kFileRows) {
    if (r.name == stopAt) return out + Row(MSG_CHECKING_ROW, r.name) + stop;
    out += !r.patched()          ? Row(MSG_CHECKING_NO_PATCH, r.name)
           : absent.count(r.name) ? Row(MSG_CHECKING_ROW, r.name) + MSG_NOT_INSTALLED_BEFORE
                                  : Row(MSG_CHECKING_ROW, r.name) + MSG_OK;
  }
  for (const ScriptRow& s : kScriptRows) {
    if (s.name == stopAt) return out + Row(MSG_CHECKING_ROW, s.name) + stop;
    out += Row(MSG_CHECKING_ROW, s.name) + (absent.count(s.name) ? MSG_NOT_INSTALLED_BEFORE : MSG_OK);
  }
  return out;
}

// The restore's lines; LUMNCORE.DLL, which mendro itself holds loaded, and
// the module `busy` are put back by module replacement. With `stopAt`, up
// to that row, whose line ends with `stop` and ends the restore.
std::string RestoreLines(const std::string& busy = "", const std::string& stopAt = "",
                         const std::string& stop = "", const Absent& absent = {}) {
  std::string out = MSG_RESTORE_HEADING;
  for (const FileRow& r : kFileRows) {
    if (r.name == stopAt) return out + Row(MSG_RESTORING_ROW, r.name) + stop;
    if (!r.patched())
      out += Row(MSG_RESTORING_NO_PATCH, r.name);
    else if (absent.count(r.name))
      out += Row(MSG_RESTORING_ROW, r.name) + MSG_NOT_INSTALLED_BEFORE;
    else
      out += Row(MSG_RESTORING_ROW, r.name) +
             (r.name == busy || std::string(r.name) == "LUMNCORE.DLL" ? MSG_REPLACED : MSG_OK);
  }
  for (const ScriptRow& s : kScriptRows)
    out += Row(MSG_RESTORING_SCRIPT_ROW, s.name) +
           (absent.count(s.name) ? MSG_REMOVED_ADDED : MSG_OK);
  return out;
}

std::string UndoMessages(const std::string& busy = "", const Absent& absent = {}) {
  return CheckLines("", "", absent) + RestoreLines(busy, "", "", absent) + kUndone;
}

// A drive's files without the log, each by its size and a hash of its
// bytes, so that a difference prints short.
std::map<std::string, std::string> WithoutLog(const std::map<std::string, std::string>& tree) {
  std::map<std::string, std::string> summary;
  for (const auto& [path, bytes] : tree)
    if (path != kLog)
      summary[path] = std::to_string(bytes.size()) + " bytes, hash " +
                      std::to_string(std::hash<std::string>()(bytes));
  return summary;
}

// The installation as first laid, and as the update leaves it: made once.
struct Reference {
  std::map<std::string, std::string> original;  // the drive, before the update
  std::map<std::string, std::string> updated;   // after it, log included
  std::unique_ptr<Installation> inst;
};
const Reference& Updated() {
  static const Reference* reference = [] {
    auto* r = new Reference;
    r->inst = std::make_unique<Installation>();
    r->original = HostTree(r->inst->drive());
    r->inst->Run();
    r->updated = HostTree(r->inst->drive());
    return r;
  }();
  return *reference;
}

// These tests run mendro some hundred times: where there is a memory file
// system they work there.
class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Updated().updated.count("/LUMENAR/" MENDRO_LEVEL_NAME "/LUMNAXIS.DLL"), 1u);
  }
  ScopedEnv memory_{"TMPDIR", access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm"
                                                                   : std::getenv("TMPDIR")};
};

// Update, undo, update again: the undo leaves the drive as it was before
// the update, log aside, with a section of its own in the log; the update
// after it runs as on a fresh installation.
TEST_F(UndoTest, UpdateThenUndoThenUpdateAgain) {
  DriveCopy d(Updated().inst->drive());
  const std::string updateLog = d.inst().Log();
  ASSERT_EQ(updateLog, CleanRuns().updateLog);

  ProcessResult undo = d.inst().RunWith({"/R", "/U"});
  EXPECT_EQ(undo.exitStatus, EXIT_DONE);
  EXPECT_EQ(undo.output, BannerText() + kDisplay + UndoMessages());
  EXPECT_EQ(undo.errors, "");
  EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().original));
  EXPECT_EQ(d.inst().Log(), updateLog + CrLf(UndoLogHeader() + UndoMessages() + UndoLogEnd(EXIT_DONE)));

  ProcessResult again = d.inst().Run();
  EXPECT_EQ(again.exitStatus, EXIT_DONE);
  EXPECT_EQ(again.output, CleanRuns().update.output);
  EXPECT_EQ(d.inst().Log(),
            updateLog + CrLf(UndoLogHeader() + UndoMessages() + UndoLogEnd(EXIT_DONE)) + updateLog);
  EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().updated));
}

// Without /U the undo asks as the update does; "n" changes and logs
// nothing.
TEST_F(UndoTest, AsksFirst) {
  const struct {
    const char* typed;
    bool undone;
  } cases[] = {{"y", true}, {"x\nn", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    DriveCopy d(Updated().inst->drive());
    ProcessResult r = d.inst().RunWith({"/r"}, {}, c.typed);
    const std::string prompt = MSG_UNDO_PROMPT;
    const std::string asked = BannerText() + kDisplay +
                              (c.undone ? prompt : prompt + prompt + prompt) + MSG_AFTER_ANSWER;
    EXPECT_EQ(r.exitStatus, EXIT_DONE);
    if (c.undone) {
      EXPECT_EQ(r.output, asked + UndoMessages());
      EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().original));
    } else {
      EXPECT_EQ(r.output, asked + MSG_UNDO_ABORTED);
      EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().updated));
      EXPECT_EQ(d.inst().Log(), CleanRuns().updateLog);
    }
  }
}

// A backup copy missing or of another revision, or an installed file of
// neither revision, refuses the undo by name before anything is replaced.
TEST_F(UndoTest, BackupCopyMissingOrWrongRefusesByNameWithNothingChanged) {
  const std::string backup = "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\";
  const struct {
    const char* what;
    void (*spoil)(const Installation&);
    const char* row;
    std::string said;
  } cases[] = {
      {"a backup copy missing",
       [](const Installation& i) { fs::remove(i.dir() + "/" MENDRO_LEVEL_NAME "/LUMNJADE.DLL"); },
       "LUMNJADE.DLL",
       MSG_BACKUP_MISSING + Text(MSG_BACKUP_GONE, (backup + "LUMNJADE.DLL").c_str())},
      {"a backup copy of another revision",
       [](const Installation& i) {
         WriteHostFile(i.dir() + "/" MENDRO_LEVEL_NAME "/LUMNTIDE.DLL", i.Read("LUMNTIDE.DLL"));
       },
       "LUMNTIDE.DLL",
       MSG_DIFFERENCE_ERROR + Text(MSG_BACKUP_NOT_ORIGINAL, (backup + "LUMNTIDE.DLL").c_str())},
      {"an installed file of neither revision",
       [](const Installation& i) { WriteHostFile(i.dir() + "/LUMNBRIM.DLL", "a private fix"); },
       "LUMNBRIM.DLL",
       MSG_DIFFERENCE_ERROR + Text(MSG_NEITHER_REVISION, "LUMNBRIM.DLL")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DriveCopy d(Updated().inst->drive());
    c.spoil(d.inst());
    const auto before = d.Tree();
    const std::string log = d.inst().Log();
    ProcessResult r = d.inst().RunWith({"/R", "/U"});
    const std::string messages = CheckLines(c.row, c.said) + kCannot;
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_EQ(r.output, BannerText() + kDisplay + messages);
    EXPECT_EQ(d.inst().Log(), log + CrLf(UndoLogHeader() + messages + UndoLogEnd(EXIT_FAILED)));
    EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(before));
  }
}

// On an installation that holds no file of the level, the undo has
// nothing to do: it says so, exits 4, and only the log records it.
TEST_F(UndoTest, NothingToUndo) {
  const struct {
    const char* what;
    void (*lay)(const Installation&);
  } cases[] = {
      {"never updated", [](const Installation&) {}},
      {"a backup folder left by an update stopped before it replaced anything",
       [](const Installation& i) {
         fs::create_directories(i.dir() + "/" MENDRO_LEVEL_NAME "/PATCHED");
         WriteHostFile(i.dir() + "/" MENDRO_LEVEL_NAME "/LUMNAXIS.DLL", "cut");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation fresh;
    c.lay(fresh);
    const auto before = HostTree(fresh.drive());
    ProcessResult r = fresh.RunWith({"/R", "/U"});
    EXPECT_EQ(r.exitStatus, EXIT_NOTHING_TO_UNDO);
    EXPECT_EQ(r.output, BannerText() + kDisplay + kNothingToUndo);
    EXPECT_EQ(fresh.Log(), CrLf(UndoLogHeader() + kNothingToUndo + UndoLogEnd(EXIT_NOTHING_TO_UNDO)));
    EXPECT_EQ(WithoutLog(HostTree(fresh.drive())), WithoutLog(before));
  }
}

// An update interrupted once its backup copies and their record were made,
// before it replaced anything: nothing to undo, and the undo takes away
// what that update left, the record with the copies, so that the drive is
// as it was.
TEST_F(UndoTest, NothingToUndoTakesAwayTheCopiesAndTheRecordOfAnUpdateThatChangedNothing) {
  Installation fresh;
  const auto before = HostTree(fresh.drive());
  ProcessResult cut = fresh.Run({{"MENDRO_FAULT_KILL", "rename"},
                                 {"MENDRO_FAULT_KILL_AT", "1"},
                                 {"MENDRO_FAULT_KILL_PATHS", "*/BACKUP.LST"},
                                 {"MENDRO_FAULT_KILL_SIGNAL", "INT"}});
  ASSERT_EQ(cut.exitStatus, InterruptedExitStatus(SIGINT)) << cut.output;
  ASSERT_TRUE(fresh.Exists(MENDRO_LEVEL_NAME "/BACKUP.LST"));
  ProcessResult r = fresh.RunWith({"/R", "/U"});
  EXPECT_EQ(r.exitStatus, EXIT_NOTHING_TO_UNDO);
  EXPECT_EQ(r.output, BannerText() + kDisplay + kNothingToUndo);
  EXPECT_EQ(WithoutLog(HostTree(fresh.drive())), WithoutLog(before));
}

// A module that a process holds loaded is put back by module replacement:
// the holder keeps reading the new revision, later loaders get the
// original.
TEST_F(UndoTest, ModuleInUseIsReplaced) {
  DriveCopy d(Updated().inst->drive());
  const Revisions* axis = nullptr;
  for (const Revisions& f : Product())
    if (f.name == "LUMNAXIS.DLL") axis = &f;
  ASSERT_NE(axis, nullptr);
  const int holder = open((d.inst().dir() + "/LUMNAXIS.DLL").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_SH), 0);
  ProcessResult r = d.inst().RunWith({"/R", "/U"});
  std::string held(axis->updated.size() + 1, '\0');
  const ssize_t got = pread(holder, &held[0], held.size(), 0);
  close(holder);
  held.resize(got < 0 ? 0 : size_t(got));
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  EXPECT_EQ(r.output, BannerText() + kDisplay + UndoMessages("LUMNAXIS.DLL"));
  EXPECT_TRUE(held == axis->updated);
  EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().original));
}

// A backup copy that the installed file does not hold is never removed:
// here it is the only copy left of a file the user deleted after the
// update, one that the update did not replace.
TEST_F(UndoTest, ABackupCopyThatIsTheOnlyCopyStays) {
  DriveCopy d(Updated().inst->drive());
  const std::string spare = kFileRows[SpareRow()].name;
  fs::remove(d.inst().dir() + "/" + spare);
  ProcessResult r = d.inst().RunWith({"/R", "/U"});
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  EXPECT_EQ(r.output, BannerText() + kDisplay + UndoMessages());
  auto expected = Updated().original;
  expected.erase("/LUMENAR/" + spare);
  expected["/LUMENAR/" MENDRO_LEVEL_NAME] = "<dir>";
  expected["/LUMENAR/" MENDRO_LEVEL_NAME "/" + spare] = Updated().original.at("/LUMENAR/" + spare);
  EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(expected));
}

// A user who may not write in the installation directory: the undo's
// check finds it before anything is changed, names the directory with the
// system's reason, and /C /R says the same; once the user may write there
// the undo runs whole.
TEST_F(UndoTest, UserWhoCannotWriteTheInstallation) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  DriveCopy d(Updated().inst->drive());
  ASSERT_EQ(chmod(d.inst().dir().c_str(), 0555), 0);
  const auto before = d.Tree();
  const std::string said = CheckLines() + Text(MSG_DIRECTORY_NOT_WRITABLE, "C:\\LUMENAR");
  const std::string reason = "mendro: " + d.inst().dir() + ": Permission denied\n";
  ProcessResult check = d.inst().RunWith({"/C", "/R"});
  ProcessResult r = d.inst().RunWith({"/R", "/U"});
  const auto after = d.Tree();
  chmod(d.inst().dir().c_str(), 0755);
  EXPECT_EQ(check.exitStatus, EXIT_FAILED);
  EXPECT_EQ(check.output, BannerText() + Text(MSG_UNDO_CHECK_DISPLAY, "C:\\LUMENAR") + said +
                              MSG_UNDO_WOULD_NOT_APPLY);
  EXPECT_EQ(check.errors, reason);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_EQ(r.output, BannerText() + kDisplay + said + kCannot);
  EXPECT_EQ(r.errors, reason);
  EXPECT_EQ(WithoutLog(after), WithoutLog(before));

  EXPECT_EQ(d.inst().RunWith({"/R", "/U"}).exitStatus, EXIT_DONE);
  EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().original));
}

// A backup record that is there but cannot be read (a folder in its
// place, which binds root too): the record may be the only account of the
// scripts the update added, so the undo's check refuses, naming it with
// the system's reason, and /C /R says the same; nothing is changed, the
// record is not taken away as a spare, and once it reads again the undo
// runs whole.
TEST_F(UndoTest, ABackupRecordThatCannotBeReadRefusesTheUndo) {
  DriveCopy d(Updated().inst->drive());
  const std::string record = d.inst().dir() + "/" MENDRO_LEVEL_NAME "/BACKUP.LST";
  const std::string kept = d.inst().Read(MENDRO_LEVEL_NAME "/BACKUP.LST");
  ASSERT_FALSE(kept.empty());
  ASSERT_TRUE(fs::remove(record));
  ASSERT_TRUE(fs::create_directory(record));
  const auto before = d.Tree();
  const std::string said =
      std::string(MSG_CHECK_BACKUPS_HEADING) +
      Text(MSG_BACKUP_RECORD_UNREADABLE, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\BACKUP.LST");
  ProcessResult check = d.inst().RunWith({"/C", "/R"});
  ProcessResult r = d.inst().RunWith({"/R", "/U"});
  const auto after = d.Tree();
  EXPECT_EQ(check.exitStatus, EXIT_FAILED);
  EXPECT_EQ(check.output, BannerText() + Text(MSG_UNDO_CHECK_DISPLAY, "C:\\LUMENAR") + said +
                              MSG_UNDO_WOULD_NOT_APPLY);
  EXPECT_NE(check.errors.find("mendro: " + record + ": "), std::string::npos) << check.errors;
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_EQ(r.output, BannerText() + kDisplay + said + kCannot);
  EXPECT_EQ(r.errors, check.errors);
  EXPECT_EQ(WithoutLog(after), WithoutLog(before));

  fs::remove(record);
  WriteHostFile(record, kept);
  EXPECT_EQ(d.inst().RunWith({"/R", "/U"}).exitStatus, EXIT_DONE);
  EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().original));
}

// The undo's failures in its own words, with the system's reason on
// standard error: a full disk while a file is put back, too little room to
// begin, a backup copy that cannot be read (its permissions withdrawn,
// which binds only a user other than root), the files put back that cannot
// be made sure of on disk, the undo's marker that cannot be removed. Nothing is torn, and the undo
// run again without the fault finishes it.
TEST_F(UndoTest, FailuresSayWhatTheUndoNeeds) {
  const std::string backupCopy = "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\LUMNTIDE.DLL";
  const struct {
    const char* what;
    std::map<std::string, std::string> faults;
    const char* unreadable;  // a file made unreadable, below the installation
    std::string said;
    std::string reason;  // on stderr, after the host path below the drive's installation
  } cases[] = {
      {"the disk fills while a file is put back",
       {{"MENDRO_FAULT_RENAME", "*/LUMENAR/LUMNJADE.DLL"}, {"MENDRO_FAULT_ERRNO", "ENOSPC"}},
       nullptr,
       kDisplay + CheckLines() +
           RestoreLines("", "LUMNJADE.DLL",
                        Text(MSG_REPLACE_ERROR, 112L) + CannotReplaceText("C:\\LUMENAR\\LUMNJADE.DLL") +
                            DiskFullText(MSG_RERUN_UNDO) + UndoUnfinishedText()),
       "/LUMNJADE.DLL: No space left on device"},
      {"too little room to begin",
       {{"MENDRO_FAULT_STATVFS_FREE", "4096"}},
       nullptr,
       MSG_NO_ROOM_FOR_UNDO,
       ""},
      {"a backup copy that cannot be read",
       {},
       MENDRO_LEVEL_NAME "/LUMNTIDE.DLL",
       kDisplay +
           CheckLines("LUMNTIDE.DLL",
                      MSG_READ_ERROR + Text(MSG_BACKUP_UNREADABLE, backupCopy.c_str())) +
           kCannot,
       "/" MENDRO_LEVEL_NAME "/LUMNTIDE.DLL: Permission denied"},
      {"the installation folder cannot be flushed",
       {{"MENDRO_FAULT_FSYNC", "*/LUMENAR"}, {"MENDRO_FAULT_FSYNC_ERRNO", "EIO"}},
       nullptr,
       kDisplay + CheckLines() + RestoreLines() +
           Text(MSG_FILE_NOT_ON_DISK, "C:\\LUMENAR") + UndoUnfinishedText(),
       ": Input/output error"},
      {"the undo's marker cannot be removed",
       {{"MENDRO_FAULT_UNLINK", "*/UNDOING.RUN"}},
       nullptr,
       kDisplay + CheckLines() + RestoreLines() +
           Text(MSG_CANNOT_DELETE, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\UNDOING.RUN") +
           UndoUnfinishedText(),
       "/" MENDRO_LEVEL_NAME "/UNDOING.RUN: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.unreadable && geteuid() == 0) continue;  // root reads it all the same
    DriveCopy d(Updated().inst->drive());
    const std::string unreadable = c.unreadable ? d.inst().dir() + "/" + c.unreadable : "";
    if (c.unreadable) {
      ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
    }
    ProcessResult r = d.inst().RunWith({"/R", "/U"}, c.faults);
    if (c.unreadable) chmod(unreadable.c_str(), 0644);
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_EQ(r.output, BannerText() + c.said);
    EXPECT_EQ(r.errors, c.reason.empty() ? "" : "mendro: " + d.inst().dir() + c.reason + "\n");
    EXPECT_EQ(UndoDamage(d.inst()), std::vector<std::string>{});
    EXPECT_EQ(d.inst().RunWith({"/R", "/U"}).exitStatus, EXIT_DONE);
    EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().original));
  }
}

// The undo's marker that cannot be written or made sure of on disk: the
// undo stops after the check, naming the marker, before it changes any
// file, with the system's reason on standard error and in the log, and
// run again without the fault it finishes. A marker put in place
// but not flushed stays: it is never taken away once written.
TEST_F(UndoTest, AMarkerNotOnDiskStopsTheUndoBeforeAnyChange) {
  const std::string marker = "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\UNDOING.RUN";
  const struct {
    const char* what;
    std::map<std::string, std::string> faults;  // the trailing * takes in its temporary file
    bool stays;                                 // the marker is left in place
    int error;                                  // the system's reason
  } cases[] = {
      {"its write finds the disk full", {{"MENDRO_FAULT_FULL", "*/UNDOING.RUN*"}}, false, ENOSPC},
      {"its close fails", {{"MENDRO_FAULT_CLOSE", "*/UNDOING.RUN*"}, {"MENDRO_FAULT_ERRNO", "EIO"}},
       false, EIO},
      {"its bytes cannot be flushed",
       {{"MENDRO_FAULT_FSYNC", "*/UNDOING.RUN*"}, {"MENDRO_FAULT_ERRNO", "EIO"}}, false, EIO},
      {"it cannot be flushed in place",
       {{"MENDRO_FAULT_FSYNC", "*/UNDOING.RUN"}, {"MENDRO_FAULT_ERRNO", "EACCES"}}, true, EACCES},
      {"it cannot be created",
       {{"MENDRO_FAULT_OPEN", "*/UNDOING.RUN*"}, {"MENDRO_FAULT_ERRNO", "EACCES"}}, false, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DriveCopy d(Updated().inst->drive());
    const std::string log = d.inst().Log();
    ProcessResult r = d.inst().RunWith({"/R", "/U"}, c.faults);
    const std::string fatal = CheckLines() + Text(MSG_FILE_NOT_ON_DISK, marker.c_str());
    const std::string reason =
        ReasonLine(d.inst().dir() + "/" MENDRO_LEVEL_NAME "/UNDOING.RUN", std::strerror(c.error));
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_EQ(r.output, BannerText() + kDisplay + fatal + kCannot);
    EXPECT_EQ(r.errors, reason);
    EXPECT_EQ(d.inst().Log(),
              log + CrLf(UndoLogHeader() + fatal + reason + kCannot + UndoLogEnd(EXIT_FAILED)));
    auto unchanged = Updated().updated;
    if (c.stays)
      unchanged["/LUMENAR/" + std::string(kUndoMarker)] =
          CrLf("The undo of the update of Lumenar to " MENDRO_LEVEL_NAME
               " was begun and has not finished.\n"
               "Run this mendro with /R again to finish it.\n");
    EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(unchanged));
    EXPECT_EQ(d.inst().RunWith({"/R", "/U"}).exitStatus, EXIT_DONE);
    EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().original));
  }
}

// Killed before each file operation of the undo, then run again: nothing
// is torn or lost, and the undo run again finishes it (or, when the cut
// came after its marker went, finds nothing left to undo), leaving the
// drive as it was before the update.
TEST_F(UndoTest, KilledAtEachFileOperationThenRunAgainFinishes) {
  for (const char* call : {"rename", "unlink", "open", "fsync"}) {
    int killed = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string("killed before ") + call + " " + std::to_string(n));
      DriveCopy d(Updated().inst->drive());
      ProcessResult cut = d.inst().RunWith(
          {"/R", "/U"}, {{"MENDRO_FAULT_KILL", call}, {"MENDRO_FAULT_KILL_AT", std::to_string(n)}});
      if (cut.exitStatus != -1) {  // past the last such call: a whole undo
        EXPECT_EQ(cut.output, BannerText() + kDisplay + UndoMessages());
        break;
      }
      ++killed;
      EXPECT_EQ(UndoDamage(d.inst()), std::vector<std::string>{});
      // Something is left to undo until the undo's marker goes, and while
      // any file is still new.
      bool left = d.inst().Exists(kUndoMarker);
      for (const Revisions& f : Product())
        left = left || (f.changes() && !f.script() && d.inst().Read(f.name) == f.updated);
      ProcessResult again = d.inst().RunWith({"/R", "/U"});
      EXPECT_EQ(again.exitStatus, left ? EXIT_DONE : EXIT_NOTHING_TO_UNDO) << again.output << again.errors << again.signal;
      EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().original));
      EXPECT_EQ(d.inst().Leftovers(), std::vector<std::string>{});
      if (HasFailure()) return;  // one point's story is enough
    }
    EXPECT_GT(killed, 0) << call;
  }
}

// `text` up to and including the line that begins with `line`.
std::string UpToLine(const std::string& text, const std::string& line) {
  const size_t at = text.find(line);
  return at == std::string::npos ? text : text.substr(0, text.find('\n', at) + 1);
}

// SIGINT while the backup copies are checked stops the undo before it has
// changed anything; SIGINT while files are put back stops it between two
// files, with its marker in place, and the undo run again finishes it.
TEST_F(UndoTest, InterruptedUndoStopsBetweenTwoFilesAndSaysWhereItStands) {
  const std::string kJade = "LUMNJADE.DLL";
  const struct {
    const char* what;
    const char* call;
    const char* paths;
    std::string output;
  } points[] = {
      {"checking", "open-read", "*/" MENDRO_LEVEL_NAME "/LUMNJADE.DLL",
       UpToLine(CheckLines(), Row(MSG_CHECKING_ROW, kJade)) + MSG_INTERRUPTED},
      {"putting back", "rename", "*/LUMENAR/LUMNJADE.DLL",
       CheckLines() + UpToLine(RestoreLines(), Row(MSG_RESTORING_ROW, kJade)) +
           UndoInterruptedText()},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(std::string("SIGINT while ") + p.what);
    DriveCopy d(Updated().inst->drive());
    ProcessResult r = d.inst().RunWith({"/R", "/U"}, {{"MENDRO_FAULT_KILL", p.call},
                                                      {"MENDRO_FAULT_KILL_AT", "1"},
                                                      {"MENDRO_FAULT_KILL_PATHS", p.paths},
                                                      {"MENDRO_FAULT_KILL_SIGNAL", "INT"}});
    EXPECT_EQ(r.exitStatus, InterruptedExitStatus(SIGINT));
    EXPECT_EQ(r.output, BannerText() + kDisplay + p.output);
    EXPECT_EQ(UndoDamage(d.inst()), std::vector<std::string>{});
    if (std::string(p.call) == "open-read") {
      EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().updated));
    } else {
      EXPECT_TRUE(d.inst().Exists(kUndoMarker));
    }
    EXPECT_EQ(d.inst().RunWith({"/R", "/U"}).exitStatus, EXIT_DONE);
    EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().original));
  }
}

// An undo cut short among the modules: the update refuses to start (and
// check mode says why) until the undo is finished; then the update runs as
// on a fresh installation.
TEST_F(UndoTest, UnfinishedUndoIsFinishedByUndoNotByUpdate) {
  DriveCopy d(Updated().inst->drive());
  d.inst().RunWith({"/R", "/U"}, {{"MENDRO_FAULT_KILL", "rename"},
                                  {"MENDRO_FAULT_KILL_AT", "5"},
                                  {"MENDRO_FAULT_KILL_PATHS", "*/LUMENAR/LUMN*.DLL"}});
  ASSERT_TRUE(d.inst().Exists(kUndoMarker));
  ASSERT_TRUE(PartlyUpdated(d.inst()));

  const auto cut = d.Tree();
  const std::string log = d.inst().Log();
  ProcessResult update = d.inst().Run();
  const std::string refusal =
      "An undo of the update to " MENDRO_LEVEL_NAME " was begun and has not finished.\n"
      "Run this mendro with /R to finish it.  No Lumenar files updated.\n";
  EXPECT_EQ(update.exitStatus, EXIT_FAILED);
  EXPECT_EQ(update.output, BannerText() + DisplayText("C:\\LUMENAR") + refusal);
  EXPECT_EQ(d.inst().Log(), log + CrLf(LogHeader() + refusal + LogEnd(EXIT_FAILED)));
  EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(cut));

  ProcessResult check = d.inst().RunWith({"/C"});
  EXPECT_EQ(check.exitStatus, EXIT_FAILED);
  EXPECT_NE(check.output.find(MSG_UNDO_UNFINISHED_NOTE), std::string::npos);
  EXPECT_NE(check.output.find("The update would not apply."), std::string::npos);

  EXPECT_EQ(d.inst().RunWith({"/R", "/U"}).exitStatus, EXIT_DONE);
  EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(Updated().original));
  EXPECT_EQ(d.inst().Run().output, CleanRuns().update.output);
}

// An update cut short (its marker and the recovery batch file in place,
// some modules new) is rolled back by the undo: the batch file goes with
// the rest, and the drive is as before the update.
TEST_F(UndoTest, UndoRollsBackAnUpdateCutShort) {
  Installation inst;
  const auto original = HostTree(inst.drive());
  inst.Run({{"MENDRO_FAULT_KILL", "rename"},
            {"MENDRO_FAULT_KILL_AT", "5"},
            {"MENDRO_FAULT_KILL_PATHS", "*/LUMENAR/LUMN*.DLL"}});
  ASSERT_TRUE(inst.Exists(kMarker));
  ASSERT_TRUE(inst.Exists(kBatch));
  ASSERT_TRUE(PartlyUpdated(inst));
  ProcessResult r = inst.RunWith({"/R", "/U"});
  EXPECT_EQ(r.exitStatus, EXIT_DONE) << r.output;
  EXPECT_NE(r.output.find(kUndone), std::string::npos);
  EXPECT_EQ(WithoutLog(HostTree(inst.drive())), WithoutLog(original));
}

// ---- What was not there before the update ----------------------------------

// The scripts that the sample's update adds where they were not installed.
const Absent kAddedScripts = {"bundle.cmd", "dockmode.cmd", "freshen.cmd", "keepset.cmd"};

// Scripts that were not installed before the update are removed by the
// undo; a copy that an earlier run left in the backup folder, of a file no
// longer installed, goes with the update's backup phase, and the undo
// installs no such file. The drive is as it was, the stale copy aside.
TEST_F(UndoTest, WhatWasNotInstalledBeforeTheUpdateIsNotThereAfterTheUndo) {
  const std::string stale = "LUMNBRIM.DLL";
  Installation inst;
  for (const std::string& name : kAddedScripts) fs::remove(inst.dir() + "/" + name);
  fs::remove(inst.dir() + "/" + stale);
  const auto before = HostTree(inst.drive());
  // An earlier run's copies: of a module and a script no longer installed.
  fs::create_directories(inst.dir() + "/" MENDRO_LEVEL_NAME);
  for (const Revisions& f : Product())
    if (f.name == stale || f.name == "freshen.cmd")
      WriteHostFile(inst.dir() + "/" MENDRO_LEVEL_NAME "/" + f.name, f.original);

  ASSERT_EQ(inst.Run().exitStatus, EXIT_DONE);
  EXPECT_FALSE(inst.Exists(MENDRO_LEVEL_NAME "/" + stale));
  EXPECT_FALSE(inst.Exists(MENDRO_LEVEL_NAME "/freshen.cmd"));
  for (const std::string& name : kAddedScripts) EXPECT_TRUE(inst.Exists(name)) << name;

  Absent absent = kAddedScripts;
  absent.insert(stale);
  ProcessResult undo = inst.RunWith({"/R", "/U"});
  EXPECT_EQ(undo.exitStatus, EXIT_DONE);
  EXPECT_EQ(undo.output, BannerText() + kDisplay + UndoMessages("", absent));
  EXPECT_EQ(undo.errors, "");
  EXPECT_EQ(WithoutLog(HostTree(inst.drive())), WithoutLog(before));
}

// An update made before the backup kept its record left a copy of a file
// no longer installed: the undo puts it back, as it did. The record that
// the update keeps now has the file as absent, and a copy found for it
// all the same (one the system would not delete) is passed by.
TEST_F(UndoTest, ACopyOfAFileAbsentBeforeTheUpdateIsNotPutBack) {
  const std::string stale = "LUMNBRIM.DLL";
  Installation inst;
  fs::remove(inst.dir() + "/" + stale);
  const auto before = HostTree(inst.drive());
  ASSERT_EQ(inst.Run().exitStatus, EXIT_DONE);
  const std::string copy = inst.dir() + "/" MENDRO_LEVEL_NAME "/" + stale;
  for (const Revisions& f : Product())
    if (f.name == stale) WriteHostFile(copy, f.original);

  ProcessResult undo = inst.RunWith({"/R", "/U"});
  EXPECT_EQ(undo.exitStatus, EXIT_DONE);
  EXPECT_EQ(undo.output, BannerText() + kDisplay + UndoMessages("", {stale}));
  EXPECT_FALSE(inst.Exists(stale));
  // The stale copy stays: it holds bytes that no installed file holds.
  auto expected = before;
  expected["/LUMENAR/" MENDRO_LEVEL_NAME] = "<dir>";
  expected["/LUMENAR/" MENDRO_LEVEL_NAME "/" + stale] = ReadHostFile(copy);
  EXPECT_EQ(WithoutLog(HostTree(inst.drive())), WithoutLog(expected));
}

// The backup's record with one field of a line changed: a copy whose size
// or checksum is not the recorded one refuses the undo by name, with
// nothing changed; the patch's OLD checksum alone (which the copy still
// has) does not prove it.
TEST_F(UndoTest, ACopyOfAnotherSizeOrChecksumThanRecordedRefusesTheUndo) {
  const std::string backup = "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\";
  const struct {
    const char* name;
    int field;  // 1: the size, 2: the checksum
  } cases[] = {{"LUMNTIDE.DLL", 1}, {"LUMNTIDE.DLL", 2}, {"view.cmd", 1}, {"view.cmd", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.field == 1 ? ": size" : ": checksum"));
    DriveCopy d(Updated().inst->drive());
    const std::string recordPath = d.inst().dir() + "/" MENDRO_LEVEL_NAME "/BACKUP.LST";
    std::string record = ReadHostFile(recordPath);
    const size_t line = record.find(std::string(c.name) + " ");
    ASSERT_NE(line, std::string::npos);
    size_t at = line + std::strlen(c.name) + 1;
    if (c.field == 2) at = record.find(' ', at) + 1;
    record[at] = record[at] == '1' ? '2' : '1';
    WriteHostFile(recordPath, record);
    const auto before = d.Tree();

    ProcessResult r = d.inst().RunWith({"/R", "/U"});
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_EQ(r.output, BannerText() + kDisplay +
                            CheckLines(c.name, MSG_DIFFERENCE_ERROR +
                                                   Text(MSG_BACKUP_NOT_ORIGINAL,
                                                        (backup + c.name).c_str())) +
                            kCannot);
    EXPECT_EQ(WithoutLog(d.Tree()), WithoutLog(before));
  }
}

// ---- The undo's check (/C /R) ---------------------------------------------

const std::string kCheckDisplay = Text(MSG_UNDO_CHECK_DISPLAY, "C:\\LUMENAR");

// /C /R says what /R would do, in the words of /R's check, and writes
// nothing: no log, no marker, no file changed.
TEST_F(UndoTest, CheckOfTheUndoSaysWhatTheUndoWouldDoAndWritesNothing) {
  const std::string backup = "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\";
  const struct {
    const char* what;
    bool updated;
    void (*spoil)(const Installation&);
    int status;
    std::string said;
  } cases[] = {
      {"after the update", true, [](const Installation&) {}, EXIT_DONE,
       CheckLines() + MSG_UNDO_WOULD_APPLY},
      {"a backup copy missing", true,
       [](const Installation& i) { fs::remove(i.dir() + "/" MENDRO_LEVEL_NAME "/LUMNJADE.DLL"); },
       EXIT_FAILED,
       CheckLines("LUMNJADE.DLL",
                  MSG_BACKUP_MISSING + Text(MSG_BACKUP_GONE, (backup + "LUMNJADE.DLL").c_str())) +
           MSG_UNDO_WOULD_NOT_APPLY},
      {"never updated", false, [](const Installation&) {}, EXIT_NOTHING_TO_UNDO,
       kNothingToUndo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation fresh;
    DriveCopy d(c.updated ? Updated().inst->drive() : fresh.drive());
    c.spoil(d.inst());
    const auto before = d.Tree();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/C", "/R"}, {"/r", "/U", "/c"}}) {
      ProcessResult r = d.inst().RunWith(args);
      EXPECT_EQ(r.exitStatus, c.status);
      EXPECT_EQ(r.output, BannerText() + kCheckDisplay + c.said);
      EXPECT_EQ(r.errors, "");
      EXPECT_EQ(d.Tree(), before);
    }
  }
}

// Another run holding the installation: /C /R says that the undo would
// wait for it, and what it finds there now.
TEST_F(UndoTest, CheckOfTheUndoTellsOfAnotherRunHoldingTheInstallation) {
  DriveCopy d(Updated().inst->drive());
  const int holder = open(d.inst().dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  ProcessResult r = d.inst().RunWith({"/C", "/R"});
  close(holder);
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  EXPECT_EQ(r.output,
            BannerText() + kCheckDisplay + MSG_UNDO_WOULD_WAIT + CheckLines() + MSG_UNDO_WOULD_APPLY);
}

}  // namespace
