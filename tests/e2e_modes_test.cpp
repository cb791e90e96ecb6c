// The shipped mendro's modes and answers beside the update itself: the
// arguments it takes and refuses, check mode (/C), an installation already
// at the level, the system's reasons on standard error, and a run that
// waits for another. Each compares the whole console, standard error, the
// log and every file on the drive.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/product/file_rows.h"
#include "tests/product/messages.h"
#include "tests/product/sample_product.h"
#include "tests/support/process.h"
#include "tvx/crc32.h"
#include "update/discovery.h"
#include "update/exit_status.h"

namespace fs = std::filesystem;

namespace {


// The usage byte for byte, written out rather than taken from the program's
// tables: it is the program's interface, and a change to it (a status
// added or renumbered) must show here.
const char kUsage[] =
    "usage: mendro [/U] [/C] [/R] [/?] [--version]\n"
    "  (none)   update Lumenar to " MENDRO_LEVEL_NAME ", asking first\n"
    "  /U       update without asking\n"
    "  /C       check only: what the update would do; writes nothing\n"
    "  /R       undo the update from its backup copies, asking first\n"
    "  /C /R    check only: what the undo would do; writes nothing\n"
    "  /?, -h, --help   this text;  --version   version and level\n"
    "Exit status: 0 done, declined or would apply; 1 failed or would not\n"
    "apply; 2 an argument not understood; 3 already at " MENDRO_LEVEL_NAME ";\n"
    "4 nothing to undo.\n";
const char kAtLevel[] = MSG_AT_LEVEL;

// A drive C: with Lumenar installed in C:\LUMENAR, found through LIBPATH,
// and the environment its runs get.
class Drive : public SampleDrive {
 public:
  Drive() : env_(SampleDrive::env()) {}

  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = "") const {
    return RunProcess(MENDRO, args, env_, input);
  }

  std::map<std::string, std::string>& env() { return env_; }
  std::string Log() const { return MaskTimestamps(ReadHostFile(install() + "/Mendro.Log")); }

 private:
  std::map<std::string, std::string> env_;
};

// ---- Arguments ------------------------------------------------------------

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  int exitStatus;
  std::string output, errors;
};

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

// Help and version answer and end; an argument not understood is refused
// before anything is done: nothing is asked, found, written or logged.
TEST_P(ArgumentTest, AnswersOrRefusesBeforeAnythingIsDone) {
  const ArgumentCase& c = GetParam();
  Drive d;
  const auto before = HostTree(d.drive());
  ProcessResult r = d.Run(c.args, "y");
  EXPECT_EQ(r.exitStatus, c.exitStatus);
  EXPECT_EQ(r.output, c.output);
  EXPECT_EQ(r.errors, c.errors);
  EXPECT_EQ(HostTree(d.drive()), before);
}

ArgumentCase Refused(const char* name, std::vector<std::string> args, const std::string& which) {
  return {name, args, EXIT_USAGE, "", Text(MSG_REASON, MSG_REASON_NOT_UNDERSTOOD(which).c_str()) + kUsage};
}

const std::string kVersion =
    Text(MSG_VERSION, MENDRO_VERSION, PAYLOAD_LEVEL, PAYLOAD_LEVEL, LEVEL_NAME);

INSTANTIATE_TEST_SUITE_P(
    Modes, ArgumentTest,
    ::testing::Values(ArgumentCase{"Slash", {"/?"}, EXIT_DONE, kUsage, ""},
                      ArgumentCase{"DashH", {"-h"}, EXIT_DONE, kUsage, ""},
                      ArgumentCase{"Help", {"--help"}, EXIT_DONE, kUsage, ""},
                      ArgumentCase{"HelpWithUnattended", {"/U", "--help"}, EXIT_DONE, kUsage, ""},
                      ArgumentCase{"Version", {"--version"}, EXIT_DONE, kVersion, ""},
                      Refused("LongerSwitch", {"/Ux"}, "/Ux"),
                      Refused("SecondUnknown", {"/U", "--dry-run"}, "--dry-run"),
                      Refused("FirstUnknown", {"x", "/U"}, "x"),
                      Refused("HelpDoesNotHideIt", {"--help", "-x"}, "-x")),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

// /U combines with a mode in any place: /C never asks, and /U after /C (or
// on its own anywhere) is the unattended switch.
TEST(ArgumentCombinationTest, UnattendedAnywhereAndCheckInAnyCase) {
  Drive d;
  ProcessResult check = d.Run({"/c", "/U"});
  EXPECT_EQ(check.exitStatus, EXIT_DONE) << check.output;
  EXPECT_EQ(check.output.find("OK to apply"), std::string::npos);
  EXPECT_NE(check.output.find("The update would apply."), std::string::npos);
  EXPECT_FALSE(fs::exists(d.install() + "/Mendro.Log"));
}

// ---- Check mode -----------------------------------------------------------

uint32_t Crc(const std::string& bytes) { return Crc32Buffer(0, bytes.data(), bytes.size()); }

// What one file answers in check mode, when a case does not say otherwise.
std::string CheckLines(const std::map<std::string, std::string>& answers, const std::string& rest) {
  std::string out = MSG_CHECK_MODE_HEADING;
  for (const FileRow& r : kFileRows) {
    auto found = answers.find(r.name);
    out += Row(MSG_CHECK_MODE_ROW, r.name);
    out += found != answers.end() ? found->second
                                  : r.patched() ? MSG_INSTALLED_REVISION : MSG_NO_PATCH_NECESSARY;
  }
  for (const ScriptRow& s : kScriptRows) {
    auto found = answers.find(s.name);
    out += Row(MSG_CHECK_MODE_ROW, s.name) +
           (found != answers.end() ? found->second : MSG_INSTALLED_REVISION);
  }
  return out + rest;
}

const std::string kWritable =
    MSG_WRITE_ACCESS_HEADING + Row(MSG_CHECK_MODE_ROW, "C:\\LUMENAR") + MSG_OK;
// The same, with the backup directory's line after it.
const std::string kWritableWithBackup =
    kWritable + Row(MSG_CHECK_MODE_ROW, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME) + MSG_OK;
const char kWouldApply[] = MSG_WOULD_APPLY;
const char kWouldNotApply[] = MSG_WOULD_NOT_APPLY;

std::string CheckBanner() { return BannerText() + Text(MSG_CHECK_DISPLAY, "C:\\LUMENAR"); }

struct CheckCase {
  const char* name;
  void (*lay)(const Drive&);  // the installation as the case finds it
  std::map<std::string, std::string> faults;
  int exitStatus;
  std::map<std::string, std::string> answers;
  std::string rest;    // after the file lines
  std::string errors;  // %I% stands for the host installation directory
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class CheckModeTest : public ::testing::TestWithParam<CheckCase> {};

// Check mode reads and answers; it writes nothing anywhere, whatever it
// finds: no log, no backup directory, no patch file, no lock file.
TEST_P(CheckModeTest, ReportsEveryFileAndAVerdictAndWritesNothing) {
  const CheckCase& c = GetParam();
  Drive d;
  c.lay(d);
  if (!c.faults.empty()) d.env()["LD_PRELOAD"] = FAULTLIB;
  for (const auto& [name, value] : c.faults) d.env()[name] = Replace(value, "%I%", d.install());
  const auto before = HostTree(d.drive());
  ProcessResult r = d.Run({"/C"});
  EXPECT_EQ(r.exitStatus, c.exitStatus);
  EXPECT_EQ(r.output, CheckBanner() + CheckLines(c.answers, c.rest));
  EXPECT_EQ(r.errors, Replace(c.errors, "%I%", d.install()));
  EXPECT_EQ(HostTree(d.drive()), before);
}

// A file that cannot be read: check mode's row says so in the words of
// the refusal that the update (and check mode after its rows) gives for it,
// not as a file another program holds.
TEST(CheckModeRowTest, AnUnreadableFileIsCalledWhatTheRefusalCallsIt) {
  std::string said = MSG_CANNOT_BE_READ;
  said.pop_back();  // its line end
  EXPECT_NE(std::string(MSG_CANNOT_READ_INSTALLED).find(" " + said + ","), std::string::npos)
      << "row: " << said << "\nrefusal: " << MSG_CANNOT_READ_INSTALLED;
}

void AsInstalled(const Drive&) {}
void AtLevel2(const Drive& d) { d.BringTo(kNewLevel); }
// A file whose new revision no earlier level has: beside the installed
// revision of the rest it is a wrong revision, not a mix of levels.
const std::string& NewFile() {
  static const std::string name = FilesNewOnlyAtThisLevel().front();
  return name;
}
void OneFileNew(const Drive& d) {
  WriteHostFile(d.install() + "/" + NewFile(), ProductBytes(NewFile(), kNewLevel));
}
// The marker `name` of a run begun and not finished, in the backup directory.
void LeaveMarker(const Drive& d, const char* name) {
  fs::create_directories(d.install() + "/" MENDRO_LEVEL_NAME);
  WriteHostFile(d.install() + "/" MENDRO_LEVEL_NAME "/" + name, "begun\r\n");
}
// An update cut short once it had replaced that file: the backup copy
// of its original revision is there.
void UnfinishedMix(const Drive& d) {
  OneFileNew(d);
  LeaveMarker(d, "UPDATING.RUN");
  fs::copy_file(LevelFilePath(NewFile(), FIRST_LEVEL), d.install() + "/" MENDRO_LEVEL_NAME "/" + NewFile());
}
// The same with that copy gone: nothing is left to rebuild the file from.
void UnfinishedMixWithoutItsCopy(const Drive& d) {
  UnfinishedMix(d);
  fs::remove(d.install() + "/" MENDRO_LEVEL_NAME "/" + NewFile());
}
// An undo begun and not finished: every file put back already, or none.
void UndoUnfinished(const Drive& d) { LeaveMarker(d, "UNDOING.RUN"); }
void UndoUnfinishedAtLevel2(const Drive& d) {
  d.BringTo(kNewLevel);
  UndoUnfinished(d);
}
void ForeignRevision(const Drive& d) {
  WriteHostFile(d.install() + "/LUMNAXIS.DLL", "a private fix");
}
void BrimMissing(const Drive& d) { fs::remove(d.install() + "/LUMNBRIM.DLL"); }
void AtLevel2ButBrimMissing(const Drive& d) {
  d.BringTo(kNewLevel);
  BrimMissing(d);
}
// A name that cannot be read as a file, for root too.
void GlenIsADirectory(const Drive& d) {
  fs::remove(d.install() + "/LUMNGLEN.DLL");
  fs::create_directories(d.install() + "/LUMNGLEN.DLL");
}

std::map<std::string, std::string> AllNew() {
  std::map<std::string, std::string> answers;
  for (const FileRow& r : kFileRows)
    if (r.patched()) answers[r.name] = MSG_ALREADY_NEW;
  for (const ScriptRow& s : kScriptRows) answers[s.name] = MSG_ALREADY_NEW;
  return answers;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CheckModeTest,
    ::testing::Values(
        CheckCase{"Installed", AsInstalled, {}, EXIT_DONE, {}, std::string(kWritable) + kWouldApply, ""},
        CheckCase{"AlreadyAtTheLevel", AtLevel2, {}, EXIT_AT_LEVEL, AllNew(), kAtLevel, ""},
        CheckCase{"OneFileNewIsRefused", OneFileNew, {}, EXIT_FAILED,
                  {{NewFile(), MSG_ALREADY_NEW}},
                  kWritable + Text(MSG_WRONG_REVISION, NewFile().c_str()) + kWouldNotApply, ""},
        CheckCase{"UnfinishedUpdateIsFinished", UnfinishedMix, {}, EXIT_DONE,
                  {{NewFile(), MSG_ALREADY_NEW}},
                  MSG_UPDATE_UNFINISHED_NOTE + kWritableWithBackup + kWouldApply,
                  ""},
        CheckCase{"UnfinishedUpdateWithoutTheOriginalCopy", UnfinishedMixWithoutItsCopy, {},
                  EXIT_FAILED, {{NewFile(), MSG_ALREADY_NEW}},
                  MSG_UPDATE_UNFINISHED_NOTE + kWritableWithBackup +
                      Text(MSG_BACKUP_GONE, ("C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\" + NewFile()).c_str()) +
                      kWouldNotApply,
                  ""},
        // The update refuses to start while an undo is unfinished, whatever
        // the files' revisions say.
        CheckCase{"UnfinishedUndoWithEveryFilePutBack", UndoUnfinished, {}, EXIT_FAILED, {},
                  MSG_UNDO_UNFINISHED_NOTE + kWritableWithBackup + kWouldNotApply, ""},
        CheckCase{"UnfinishedUndoWithNoFilePutBack", UndoUnfinishedAtLevel2, {}, EXIT_FAILED,
                  AllNew(), MSG_UNDO_UNFINISHED_NOTE + kWritableWithBackup + kWouldNotApply, ""},
        CheckCase{"UnknownRevisionWithItsCrc", ForeignRevision, {}, EXIT_FAILED,
                  {{"LUMNAXIS.DLL", Text(MSG_UNKNOWN_REVISION, static_cast<unsigned long>(
                                                                    Crc("a private fix")))}},
                  kWritable + Text(MSG_WRONG_REVISION, "LUMNAXIS.DLL") + kWouldNotApply, ""},
        // Every file that is installed is new: the level, naming the file
        // that the update passed by.
        CheckCase{"AtLevelWithAFileNotInstalled", AtLevel2ButBrimMissing, {}, EXIT_AT_LEVEL,
                  [] {
                    auto answers = AllNew();
                    answers["LUMNBRIM.DLL"] = MSG_MISSING;
                    return answers;
                  }(),
                  kAtLevel + Text(MSG_NOT_INSTALLED, "LUMNBRIM.DLL"), ""},
        // Above the floor of 5,242,880 bytes, below what the update works
        // out that it writes: check mode says what the update says.
        CheckCase{"TooLittleRoomForWhatTheUpdateWrites", AsInstalled,
                  {{"MENDRO_FAULT_STATVFS_FREE", "6000000"}}, EXIT_FAILED, {},
                  kWritable + MSG_NO_ROOM_FOR_UPDATE + kWouldNotApply, ""},
        CheckCase{"MissingFileIsPassedBy", BrimMissing, {}, EXIT_DONE, {{"LUMNBRIM.DLL", MSG_MISSING}},
                  std::string(kWritable) + kWouldApply, ""},
        CheckCase{"UnreadableFileCannotBeRead", GlenIsADirectory, {}, EXIT_FAILED, {{"LUMNGLEN.DLL", MSG_CANNOT_BE_READ}},
                  kWritable + Text(MSG_CANNOT_READ_INSTALLED, "C:\\LUMENAR\\LUMNGLEN.DLL") +
                      kWouldNotApply,
                  "mendro: %I%/LUMNGLEN.DLL: Is a directory\n"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// A file this user cannot read cannot be read, and a directory the update could
// not write in makes the verdict no.
TEST(CheckModeAccessTest, UnreadableScriptAndUnwritableInstallation) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads and writes anything";
  Drive d;
  ASSERT_EQ(chmod((d.install() + "/view.cmd").c_str(), 0), 0);
  ASSERT_EQ(chmod(d.install().c_str(), 0555), 0);
  ProcessResult r = d.Run({"/C"});
  chmod(d.install().c_str(), 0755);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_EQ(r.output, CheckBanner() +
                          CheckLines({{"view.cmd", MSG_CANNOT_BE_READ}},
                                     MSG_WRITE_ACCESS_HEADING +
                                         Row(MSG_CHECK_MODE_ROW, "C:\\LUMENAR") + MSG_NOT_WRITABLE) +
                          Text(MSG_CANNOT_READ_INSTALLED, "C:\\LUMENAR\\view.cmd") +
                          Text(MSG_CANNOT_WRITE_IN, "C:\\LUMENAR") + kWouldNotApply);
  EXPECT_EQ(r.errors, "mendro: " + d.install() + "/view.cmd: Permission denied\n" +
                          "mendro: " + d.install() + ": Permission denied\n");
}

// The update refuses the same installation where check mode says it would
// not apply, with the same reasons, before it creates or logs anything.
TEST(CheckModeAccessTest, TheUpdateRefusesWhereCheckModeSaysSo) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads and writes anything";
  Drive d;
  ASSERT_EQ(chmod((d.install() + "/view.cmd").c_str(), 0), 0);
  ASSERT_EQ(chmod(d.install().c_str(), 0555), 0);
  const auto before = HostTree(d.drive());
  ProcessResult r = d.Run({"/U"});
  chmod(d.install().c_str(), 0755);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_EQ(r.output, BannerText() + DisplayText("C:\\LUMENAR") +
                          Text(MSG_CANNOT_READ_INSTALLED, "C:\\LUMENAR\\view.cmd") +
                          Text(MSG_CANNOT_WRITE_IN, "C:\\LUMENAR"));
  EXPECT_EQ(r.errors, "mendro: " + d.install() + "/view.cmd: Permission denied\n" +
                          "mendro: " + d.install() + ": Permission denied\n");
  EXPECT_EQ(HostTree(d.drive()), before);
}

// While another run holds the installation, what the files say now may
// not be what that run leaves: check mode says so and does not promise.
TEST(CheckModeLockTest, AnotherRunAtWorkIsNotAPromise) {
  Drive d;
  const int held = open(d.install().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const auto before = HostTree(d.drive());
  ProcessResult r = d.Run({"/C"});
  close(held);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_EQ(r.output, CheckBanner() + CheckLines({}, Text(MSG_OTHER_RUN_NOTE, "C:\\LUMENAR") +
                                                         kWritable + kWouldNotApply));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(HostTree(d.drive()), before);
  // Given back, the installation is free again.
  EXPECT_EQ(d.Run({"/C"}).exitStatus, EXIT_DONE);
}

// ---- Already at the level -------------------------------------------------

// A second update over a finished one changes nothing, says so naming the
// level, exits 3, and the log records the run.
TEST(AtLevelTest, SecondUpdateSaysSoAndChangesNothingButTheLog) {
  Drive d;
  ProcessResult first = d.Run({"/U"});
  ASSERT_EQ(first.exitStatus, EXIT_DONE) << first.output;
  const std::string firstLog = d.Log();
  auto before = HostTree(d.drive());
  ProcessResult again = d.Run({"/U"});
  EXPECT_EQ(again.exitStatus, EXIT_AT_LEVEL);
  EXPECT_EQ(again.output, BannerText() + DisplayText("C:\\LUMENAR") + kAtLevel);
  EXPECT_EQ(again.errors, "");
  EXPECT_EQ(d.Log(), firstLog + CrLf(LogHeader() + kAtLevel + LogEnd(EXIT_AT_LEVEL)));
  auto after = HostTree(d.drive());
  after.erase("/LUMENAR/Mendro.Log");
  before.erase("/LUMENAR/Mendro.Log");
  EXPECT_EQ(after, before);
}

// Anything short of the whole level keeps the revision check's answer: a
// script of another revision, or one product file of the original.
TEST(AtLevelTest, ANearMissIsRefusedByTheRevisionCheck) {
  const struct {
    const char* what;
    void (*spoil)(const Drive&);
  } cases[] = {
      {"a script of another revision",
       [](const Drive& d) { WriteHostFile(d.install() + "/view.cmd", "/* mine */\r\n"); }},
      {"one file of the original revision",
       [](const Drive& d) {
         WriteHostFile(d.install() + "/LUMNTIDE.DLL", ProductBytes("LUMNTIDE.DLL", FIRST_LEVEL));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    d.BringTo(kNewLevel);
    c.spoil(d);
    ProcessResult r = d.Run({"/U"});
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_NE(r.output.find(Row(MSG_CHECKING_ROW, "LUMNAXIS.DLL") + MSG_DIFFERENCE_ERROR),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find(MSG_AT_LEVEL), std::string::npos);
  }
}

// ---- Reasons --------------------------------------------------------------

struct NotFoundCase {
  const char* name;
  std::map<std::string, std::string> env;  // on top of OS2_DRIVE_C
  std::string typed;
  std::string errors;  // %D% stands for the host drive C:
};

class NotFoundTest : public ::testing::TestWithParam<NotFoundCase> {};

// The installation not found: standard output keeps its text, standard
// error says why, for the module lookup and for the path typed.
TEST_P(NotFoundTest, StandardErrorSaysWhy) {
  const NotFoundCase& c = GetParam();
  Drive d;
  for (const auto& [name, value] : c.env) d.env()[name] = Replace(value, "%D%", d.drive());
  const auto before = HostTree(d.drive());
  ProcessResult r = d.Run({"/U"}, c.typed);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_EQ(r.output, BannerText() + MSG_NOTE_NOT_LOADED MSG_ASK_PATH MSG_AFTER_PATH
                                        MSG_INSTALL_NOT_FOUND);
  EXPECT_EQ(r.errors, Replace(c.errors, "%D%", d.drive()));
  EXPECT_EQ(HostTree(d.drive()), before);
}

const std::string kNoLibPath = Text(MSG_REASON, MSG_REASON_NO_LIBPATH);

INSTANTIATE_TEST_SUITE_P(
    Modes, NotFoundTest,
    ::testing::Values(
        NotFoundCase{"NothingTyped", {{"LIBPATH", ""}}, "",
                     kNoLibPath + Text(MSG_REASON, MSG_REASON_NO_PATH)},
        NotFoundCase{"WrongLibPathAndHostPathTyped", {{"LIBPATH", "C:\\OS2\\DLL"}}, "/srv/os2\n",
                     Text(MSG_REASON,
                          MSG_REASON_NOT_ON_LIBPATH(std::string("C:\\OS2\\DLL")).c_str()) +
                         Text(MSG_REASON, MSG_REASON_NOT_DRIVE_PATH(std::string("/srv/os2")).c_str())},
        NotFoundCase{"DriveNotMapped", {{"LIBPATH", ""}}, "D:\\LUMENAR\n",
                     std::string(kNoLibPath) +
                         "mendro: drive D: is not mapped: OS2_DRIVE_D is not set\n"},
        NotFoundCase{"DriveMappedToNothing", {{"LIBPATH", ""}, {"OS2_DRIVE_D", "%D%/gone"}},
                     "D:\\LUMENAR\n",
                     std::string(kNoLibPath) + "mendro: drive D: is mapped by OS2_DRIVE_D to " +
                         "%D%/gone, which is not a directory\n"},
        NotFoundCase{"NoModuleThere", {{"LIBPATH", ""}}, "C:\\OTHER\n",
                     std::string(kNoLibPath) +
                         "mendro: %D%/OTHER/LUMNCORE.DLL: No such file or directory\n"},
        // One character past the longest path accepted.
        NotFoundCase{"TypedPathTooLong", {{"LIBPATH", ""}},
                     "C:\\" + std::string(MAX_INSTALL_PATH - 2, 'L') + "\n",
                     kNoLibPath + Text(MSG_REASON,
                                       MSG_REASON_PATH_TOO_LONG(MAX_INSTALL_PATH).c_str())}),
    [](const ::testing::TestParamInfo<NotFoundCase>& info) { return info.param.name; });

// A failure of the system while the update works: standard output keeps
// the run's text, standard error gives the system's reason for the host
// file, once.
TEST(ReasonTest, FailuresNameTheHostFileAndTheReason) {
  const struct {
    const char* what;
    std::map<std::string, std::string> faults;
    std::string said;    // in the run's transcript, as before
    std::string reason;  // the whole of standard error; %I% the host directory
  } cases[] = {
      {"export",
       {{"MENDRO_FAULT_OPEN", "*/PATCHED/LUMNDUSK.PAT"}, {"MENDRO_FAULT_ERRNO", "EACCES"}},
       Row(MSG_EXPORTING_ROW, "LUMNDUSK.DLL") +
           Text(MSG_CANNOT_OPEN, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNDUSK.PAT") +
           MSG_IO_ERROR,
       "mendro: %I%/" MENDRO_LEVEL_NAME "/PATCHED/LUMNDUSK.PAT: Permission denied\n"},
      {"backup",
       {{"MENDRO_FAULT_OPEN", "*/" MENDRO_LEVEL_NAME "/LUMNCORE.DLL*"}, {"MENDRO_FAULT_ERRNO", "EROFS"}},
       Row(MSG_BACKING_UP_ROW, "LUMNCORE.DLL") + MSG_BACKUP_FAILED,
       "mendro: %I%/" MENDRO_LEVEL_NAME "/LUMNCORE.DLL: Read-only file system\n"},
      {"replacement",
       {{"MENDRO_FAULT_RENAME", "*/LUMENAR/LUMNJADE.DLL"}, {"MENDRO_FAULT_ERRNO", "ENOSPC"}},
       Row(MSG_UPDATING_ROW, "LUMNJADE.DLL") + Text(MSG_REPLACE_ERROR, 112L),
       "mendro: %I%/LUMNJADE.DLL: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    d.env()["LD_PRELOAD"] = FAULTLIB;
    for (const auto& [name, value] : c.faults) d.env()[name] = value;
    ProcessResult r = d.Run({"/U"});
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_EQ(r.errors, Replace(c.reason, "%I%", d.install()));
  }
}

// ---- Waiting for another run ----------------------------------------------

// A run that finds the installation held says so once, waits, and then
// does its whole work. The lock is held until the run has said so (its
// standard error goes to a file here, read while it runs), however long a
// slow build takes to get there, and a while after.
TEST(WaitTest, WaitingRunSaysSoOnceAndGoesOn) {
  Drive d;
  Drive reference;
  const ProcessResult clean = reference.Run({"/U"});
  ASSERT_EQ(clean.exitStatus, EXIT_DONE);

  const int held = open(d.install().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  TempDir outside;
  const std::string said = outside.Path("errors");
  const std::string waiting =
      Text(MSG_REASON, MSG_REASON_WAITING(std::string("C:\\LUMENAR")).c_str());
  ProcessResult waited;
  std::atomic<bool> done{false};
  std::thread run([&] {
    waited = RunProcess(MENDRO, {"/U"}, d.env(), "", StandardErrorTo(said));
    done = true;
  });
  for (int i = 0; i < 1200 && !done && ReadHostFile(said) != waiting; ++i)
    usleep(50 * 1000);
  usleep(300 * 1000);
  const bool finishedWhileHeld = done;
  close(held);
  run.join();

  EXPECT_FALSE(finishedWhileHeld) << "the run did not wait";
  EXPECT_EQ(waited.exitStatus, EXIT_DONE);
  EXPECT_EQ(waited.output, clean.output);
  EXPECT_EQ(ReadHostFile(said), waiting);
  EXPECT_EQ(d.Log(), reference.Log());
}

}  // namespace
