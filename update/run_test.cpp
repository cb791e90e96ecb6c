// The update run end to end, with stand-in phases that report their calls:
// the command line, the dialogue, the order of phases and clean-up, the
// outcome messages, the log and the exit status.
#include <sys/statvfs.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/product/messages.h"
#include "tests/support/process.h"
#include "tests/support/terminal_process.h"
#include "tests/support/tmpfs_mount.h"
#include "update/exit_status.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = BannerText();
const std::string kPrompt = MSG_APPLY_PROMPT;
const std::string kAborted = MSG_ABORTED;
const std::string kNote = MSG_NOTE_NOT_LOADED;
const std::string kAskPath = MSG_ASK_PATH;
const std::string kNotFound = MSG_INSTALL_NOT_FOUND;

// A drive C: on a temporary directory with the product in C:\LUMENAR and
// its common module on LIBPATH.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = tmp_.path() + "/c";
    fs::create_directories(drive_ + "/lumenar");
    WriteHostFile(drive_ + "/lumenar/LUMNCORE.DLL", "module");
    env_ = {{"OS2_DRIVE_C", drive_}, {"LIBPATH", "C:\\LUMENAR"},
            {"STANDIN_FAIL", ""}};
  }

  ProcessResult Run(const std::vector<std::string>& args,
                    const std::string& input = "") {
    return RunProcess(STANDIN_MENDRO, args, env_, input);
  }

  std::string Log() { return ReadHostFile(drive_ + "/lumenar/Mendro.Log"); }
  bool Exists(const std::string& rel) { return fs::exists(drive_ + "/" + rel); }

  TempDir tmp_;
  std::string drive_;
  std::map<std::string, std::string> env_;
};

const char* const kInstall = "C:\\LUMENAR";

// What the stand-ins and the run print from the first phase on, when the
// named phase fails ("" for none), with the update left unfinished (its
// marker in place) or not.
std::string PhaseTranscript(const std::string& failing, bool unfinished = false,
                            const std::string& install = kInstall) {
  static const char* const kOrder[] = {"ExportFilePatches",  "CheckFileVersions",
                                       "BackUpCurrentFiles", "PatchFiles",
                                       "UpdateFiles",        "UpdateScripts"};
  std::string out;
  for (const char* phase : kOrder) {
    out += std::string("[") + phase + "]\n";
    if (failing == phase) break;
  }
  const std::string backup = install + "\\" MENDRO_LEVEL_NAME;
  // Every phase done, and the marker's removal not made sure of on disk:
  // the update is not finished.
  if (failing == "ClearUnfinishedUpdate")
    return out + "[DeleteWorkCopies " + backup + "]\n[DeletePatchFiles " + backup +
           "]\n[ClearUnfinishedUpdate " + backup + "]\n" + MSG_RUN_AGAIN;
  if (!failing.empty() && !unfinished && failing != "BackUpCurrentFiles")
    out += MSG_NOTHING_CHANGED;  // the backup phase's stop says so itself
  if (failing == "UpdateFiles" && unfinished)
    out += "[WriteRecoveryBatch " + install + " " + backup + "]\n" +
           WarningText(install, backup);
  if (!failing.empty() && unfinished) out += MSG_RUN_AGAIN;
  if (failing == "ExportFilePatches") return out;
  if (failing.empty()) out += "[DeleteWorkCopies " + backup + "]\n";
  out += "[DeletePatchFiles " + backup + "]\n";
  // Success is told once the marker's removal is on disk, after the
  // clean-up.
  if (failing.empty()) out += "[ClearUnfinishedUpdate " + backup + "]\n" + SuccessText(backup);
  return out;
}

struct Outcome {
  const char* failing;
  bool unfinished;  // the update is marked unfinished after the failure
  int exitStatus;
};

class OutcomeTest : public RunTest,
                    public ::testing::WithParamInterface<Outcome> {};

TEST_P(OutcomeTest, PhasesCleanUpAndExitStatusFollowTheFirstFailure) {
  const Outcome& o = GetParam();
  env_["STANDIN_FAIL"] = o.failing;
  env_["STANDIN_UNFINISHED"] = o.unfinished ? "1" : "";
  ProcessResult r = Run({"/U"});
  std::string phases = PhaseTranscript(o.failing, o.unfinished);
  EXPECT_EQ(r.output, kBanner + DisplayText(kInstall) + phases);
  EXPECT_EQ(r.exitStatus, o.exitStatus);
  // The section ends on the time and the exit status.
  EXPECT_EQ(MaskTimestamps(Log()),
            CrLf(LogHeader() + phases + LogEnd(o.exitStatus)));
  // The backup directory always stays; the work directory goes only after
  // success (after a failure the backup directory is not empty).
  EXPECT_TRUE(Exists("lumenar/" MENDRO_LEVEL_NAME));
  EXPECT_EQ(Exists("lumenar/" MENDRO_LEVEL_NAME "/PATCHED"),
            o.exitStatus != EXIT_DONE && std::string(o.failing) != "ClearUnfinishedUpdate");
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, OutcomeTest,
    ::testing::Values(Outcome{"", false, EXIT_DONE},
                      Outcome{"ExportFilePatches", false, EXIT_FAILED},
                      Outcome{"CheckFileVersions", false, EXIT_FAILED},
                      Outcome{"BackUpCurrentFiles", false, EXIT_FAILED},
                      Outcome{"PatchFiles", false, EXIT_FAILED},
                      Outcome{"UpdateFiles", false, EXIT_FAILED},
                      // An earlier run, or this one, replaced files.
                      Outcome{"ExportFilePatches", true, EXIT_FAILED},
                      Outcome{"CheckFileVersions", true, EXIT_FAILED},
                      Outcome{"BackUpCurrentFiles", true, EXIT_FAILED},
                      Outcome{"UpdateFiles", true, EXIT_FAILED},
                      Outcome{"UpdateScripts", true, EXIT_FAILED},
                      // The last phase done, its marker's removal not on disk.
                      Outcome{"ClearUnfinishedUpdate", true, EXIT_FAILED}));

// The undo's steps as the stand-ins and the run print them, when the
// named step fails ("" for none).
std::string UndoTranscript(const std::string& failing) {
  static const char* const kOrder[] = {"InstallationHasUpdate", "CheckBackupCopies",
                                       "PrepareUndo", "RestoreFiles",
                                       "RemoveUpdateLeftovers"};
  std::string out;
  for (const char* step : kOrder) {
    out += std::string("[") + step + "]\n";
    if (failing == step) break;
  }
  // The spare backup copies go once no undo is left to do.
  if (failing.empty()) return out + "[RemoveSpareBackupCopies]\n" MSG_BLANK_LINE MSG_UNDONE;
  if (failing == "InstallationHasUpdate")
    return out + "[RemoveSpareBackupCopies]\n" MSG_NOTHING_TO_UNDO;
  if (failing == "CheckBackupCopies" || failing == "PrepareUndo")
    return out + MSG_UNDO_REFUSED;
  return out + UndoUnfinishedText();
}

class UndoOutcomeTest : public RunTest, public ::testing::WithParamInterface<Outcome> {};

// The undo stops at its first step that fails: nothing is replaced before
// every backup copy is proven and the undo marked, and a failure from the
// first replacement on says that running the undo again finishes it. The
// log holds the undo's own section.
TEST_P(UndoOutcomeTest, StepsAndExitStatusFollowTheFirstFailure) {
  const Outcome& o = GetParam();
  env_["STANDIN_FAIL"] = o.failing;
  ProcessResult r = Run({"/R", "/U"});
  const std::string steps = UndoTranscript(o.failing);
  EXPECT_EQ(r.output, kBanner + UndoDisplayText("C:\\LUMENAR") + steps);
  EXPECT_EQ(r.exitStatus, o.exitStatus);
  EXPECT_EQ(MaskTimestamps(Log()), CrLf(UndoLogHeader() + steps + UndoLogEnd(o.exitStatus)));
  EXPECT_FALSE(Exists("lumenar/" MENDRO_LEVEL_NAME));
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, UndoOutcomeTest,
    ::testing::Values(Outcome{"", false, EXIT_DONE},
                      Outcome{"InstallationHasUpdate", false, EXIT_NOTHING_TO_UNDO},
                      Outcome{"CheckBackupCopies", false, EXIT_FAILED},
                      Outcome{"PrepareUndo", false, EXIT_FAILED},
                      Outcome{"RestoreFiles", false, EXIT_FAILED},
                      Outcome{"RemoveUpdateLeftovers", false, EXIT_FAILED}));

struct Answer {
  const char* name;
  const char* input;
  int prompts;    // times the prompt is shown
  bool proceeds;  // the phases run
};

class PromptTest : public RunTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(PromptTest, OnlyYesGoesAheadAndOnlyAnAcceptedAnswerEndsThePrompt) {
  const Answer& a = GetParam();
  ProcessResult r = Run({}, a.input);
  std::string prompts;
  for (int i = 0; i < a.prompts; ++i) prompts += kPrompt;
  std::string head = kBanner + DisplayText(kInstall) + prompts + MSG_AFTER_ANSWER;
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  if (a.proceeds) {
    EXPECT_EQ(r.output, head + PhaseTranscript(""));
  } else {
    EXPECT_EQ(r.output, head + kAborted);
    // A declined run creates nothing and logs nothing.
    EXPECT_FALSE(Exists("lumenar/Mendro.Log"));
    EXPECT_FALSE(Exists("lumenar/" MENDRO_LEVEL_NAME));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PromptTest,
    ::testing::Values(Answer{"y", "y", 1, true}, Answer{"n", "n", 1, false},
                      Answer{"CarriageReturn", "\r", 1, false},
                      Answer{"UpperYRepeats", "Yy", 2, true},
                      Answer{"UpperNRepeats", "Nn", 2, false},
                      Answer{"LineFeedRepeats", "\ny", 2, true},
                      Answer{"XThenEnter", "x\nn", 3, false},
                      Answer{"EndOfInputDeclines", "", 1, false},
                      Answer{"RepeatThenEndOfInput", "x\n", 3, false},
                      Answer{"RestOfLineUnread", "yes\n", 1, true}),
    [](const ::testing::TestParamInfo<Answer>& info) { return info.param.name; });

struct Switch {
  const char* name;
  std::vector<std::string> args;
  bool unattended;
};

class SwitchTest : public RunTest, public ::testing::WithParamInterface<Switch> {};

// Other arguments are refused (tests/e2e_modes_test.cpp).
TEST_P(SwitchTest, TheSwitchAsAWholeSelectsUnattendedMode) {
  const Switch& s = GetParam();
  ProcessResult r = Run(s.args, "n");
  if (s.unattended) {
    EXPECT_EQ(r.output, kBanner + DisplayText(kInstall) + PhaseTranscript(""));
  } else {
    EXPECT_EQ(r.output, kBanner + DisplayText(kInstall) + kPrompt + MSG_AFTER_ANSWER + kAborted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SwitchTest,
    ::testing::Values(Switch{"Upper", {"/U"}, true}, Switch{"Lower", {"/u"}, true},
                      Switch{"Repeated", {"/U", "/u"}, true},
                      Switch{"None", {}, false}),
    [](const ::testing::TestParamInfo<Switch>& info) { return info.param.name; });

TEST_F(RunTest, TwoRunsAppendTwoHeadedRecordsToOneLog) {
  ASSERT_EQ(Run({"/U"}).exitStatus, EXIT_DONE);
  env_["STANDIN_FAIL"] = "CheckFileVersions";
  ASSERT_EQ(Run({"/U"}).exitStatus, EXIT_FAILED);
  const std::string header = LogHeader();
  EXPECT_EQ(MaskTimestamps(Log()),
            CrLf(header + PhaseTranscript("") + LogEnd(EXIT_DONE) + header +
                 PhaseTranscript("CheckFileVersions") + LogEnd(EXIT_FAILED)));
}

// The run built for another level: the log header, the backup directory
// and the success message all take the level's name from LEVEL_NAME.
TEST_F(RunTest, EveryTextNamesTheLevelItWasBuiltFor) {
  ProcessResult r = RunProcess(STANDIN_MENDRO_OTHER_LEVEL, {"/U"}, env_, "");
  std::string phases = PhaseTranscript("");
  std::string renamed = phases;
  for (size_t at = 0; (at = renamed.find(LEVEL_NAME, at)) != std::string::npos;
       at += sizeof OTHER_LEVEL_NAME - 1)
    renamed.replace(at, sizeof LEVEL_NAME - 1, OTHER_LEVEL_NAME);
  EXPECT_NE(renamed, phases);
  EXPECT_EQ(r.output, kBanner + DisplayText(kInstall) + renamed);
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  EXPECT_EQ(MaskTimestamps(Log()),
            CrLf("\nMendro " OTHER_LEVEL_NAME " processing started at <time>\n\n" + renamed +
                 Text(MSG_LOG_END, OTHER_LEVEL_NAME, "<time>", EXIT_DONE)));
  EXPECT_TRUE(Exists("lumenar/" OTHER_LEVEL_NAME));
  EXPECT_FALSE(Exists("lumenar/" MENDRO_LEVEL_NAME));
}

// The undo's texts and its log section take the level's name from
// LEVEL_NAME too.
TEST_F(RunTest, UndoTextsNameTheLevelItWasBuiltFor) {
  ProcessResult r = RunProcess(STANDIN_MENDRO_OTHER_LEVEL, {"/R", "/U"}, env_, "");
  std::string steps = UndoTranscript("");
  for (size_t at = 0; (at = steps.find(LEVEL_NAME, at)) != std::string::npos;
       at += sizeof OTHER_LEVEL_NAME - 1)
    steps.replace(at, sizeof LEVEL_NAME - 1, OTHER_LEVEL_NAME);
  EXPECT_EQ(r.output, kBanner + UndoDisplayText("C:\\LUMENAR") + steps);
  EXPECT_EQ(MaskTimestamps(Log()),
            CrLf("\nMendro " OTHER_LEVEL_NAME " undo started at <time>\n\n" + steps +
                 Text(MSG_UNDO_LOG_END, OTHER_LEVEL_NAME, "<time>", EXIT_DONE)));
}

// The installation found, then gone or no longer a directory while the
// user is asked: the lock cannot be had, and the run stops there with the
// not-found message and the system's reason, having created nothing. The
// update and the undo take the lock alike.
TEST_F(RunTest, InstallationLostBeforeTheLockStopsTheRunCreatingNothing) {
  const std::string moved = drive_ + "/moved";
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* prompt;
    void (*spoil)(const std::string& dir, const std::string& moved);
    const char* reason;  // after the drive's host path
  } cases[] = {
      {"update, the directory moved away", {}, MSG_APPLY_PROMPT,
       [](const std::string& dir, const std::string& to) { fs::rename(dir, to); },
       "/LUMENAR: No such file or directory"},
      {"update, a file in its place", {}, MSG_APPLY_PROMPT,
       [](const std::string& dir, const std::string& to) {
         fs::rename(dir, to);
         WriteHostFile(dir, "a file");
       },
       "/lumenar: Not a directory"},
      {"undo, the directory moved away", {"/R"}, MSG_UNDO_PROMPT,
       [](const std::string& dir, const std::string& to) { fs::rename(dir, to); },
       "/LUMENAR: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = drive_ + "/lumenar";
    TerminalProcess run(STANDIN_MENDRO, c.args, env_);
    ASSERT_TRUE(run.WaitFor(CrLf(c.prompt))) << run.shown();
    c.spoil(dir, moved);
    const auto before = HostTree(drive_);
    run.Type("y\r");
    ASSERT_TRUE(run.EndsWithin(20)) << run.shown();
    const ProcessResult r = run.Wait();
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    // The typed answer and its Enter echoed, then the run's last words.
    const std::string stop = CrLf(std::string("y\n") + MSG_AFTER_ANSWER + kNotFound + "mendro: " +
                                  drive_ + c.reason + "\n");
    EXPECT_EQ(r.output.substr(r.output.find(CrLf(c.prompt)) + CrLf(c.prompt).size()), stop);
    EXPECT_EQ(HostTree(drive_), before);
    fs::remove_all(dir);
    fs::rename(moved, dir);
  }
}

TEST_F(RunTest, DeclinedRunLeavesAnEarlierLogAlone) {
  WriteHostFile(drive_ + "/lumenar/Mendro.Log", "earlier\r\n");
  Run({}, "n");
  EXPECT_EQ(Log(), "earlier\r\n");
}

TEST_F(RunTest, ModuleInTheDriveRootGivesTheDriveAlone) {
  WriteHostFile(drive_ + "/LUMNCORE.DLL", "module");
  env_["LIBPATH"] = "C:\\";
  ProcessResult r = Run({}, "n");
  EXPECT_EQ(r.output, kBanner + DisplayText("C:") + kPrompt + MSG_AFTER_ANSWER + kAborted);
}

TEST_F(RunTest, ModuleFoundThroughALowerCaseLibpathShowsUpperCase) {
  env_["LIBPATH"] = "c:\\nowhere;c:\\lumenar";
  ProcessResult r = Run({}, "n");
  EXPECT_EQ(r.output, kBanner + DisplayText(kInstall) + kPrompt + MSG_AFTER_ANSWER + kAborted);
}

TEST_F(RunTest, WithoutTheModuleTheUserIsAskedOnceAlsoWhenUnattended) {
  env_["LIBPATH"] = "C:\\NOWHERE";
  ProcessResult r = Run({"/U"}, "C:\\lumenar\n");
  EXPECT_EQ(r.output, kBanner + kNote + kAskPath + "\n" + DisplayText("C:\\lumenar") +
                          PhaseTranscript("", false, "C:\\lumenar"));
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
}

struct TypedPath {
  const char* name;
  const char* input;
};

class UnusablePathTest : public RunTest,
                         public ::testing::WithParamInterface<TypedPath> {};

TEST_P(UnusablePathTest, FailsWithoutASecondPrompt) {
  env_["LIBPATH"] = "";
  ProcessResult r = Run({}, GetParam().input);
  EXPECT_EQ(r.output, kBanner + kNote + kAskPath + "\n" + kNotFound);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_FALSE(Exists("lumenar/" MENDRO_LEVEL_NAME));
}

INSTANTIATE_TEST_SUITE_P(
    Typed, UnusablePathTest,
    ::testing::Values(TypedPath{"EmptyLine", "\ny"}, TypedPath{"EndOfInput", ""},
                      TypedPath{"Missing", "C:\\ELSEWHERE\ny"},
                      TypedPath{"UnmappedDrive", "Q:\\LUMENAR\ny"}),
    [](const ::testing::TestParamInfo<TypedPath>& info) { return info.param.name; });

TEST_F(RunTest, TypedPathKeepsItsLastCharacterWithoutALineEnd) {
  env_["LIBPATH"] = "";
  ProcessResult r = Run({"/U"}, "C:\\LUMENAR");
  EXPECT_NE(r.output.find(DisplayText("C:\\LUMENAR")), std::string::npos) << r.output;
}

// An installation directory of 'length' characters: C:\ then components.
std::string LongInstallPath(size_t length, std::string* hostRel) {
  std::string os2 = "C:";
  *hostRel = "";
  while (os2.size() < length) {
    size_t room = length - os2.size() - 1;  // after the backslash
    std::string part(std::min<size_t>(room, 100), 'D');
    if (room > 100 && room - 100 < 2) part.resize(room - 2);
    os2 += "\\" + part;
    *hostRel += "/" + part;
  }
  return os2;
}

class LongPathTest : public RunTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LongPathTest, WorksTypedAndFoundAndReachesTheLogWhole) {
  std::string rel;
  std::string install = LongInstallPath(GetParam(), &rel);
  ASSERT_EQ(install.size(), GetParam());
  fs::create_directories(drive_ + rel);
  WriteHostFile(drive_ + rel + "/LUMNCORE.DLL", "module");
  std::string backup = install + "\\" MENDRO_LEVEL_NAME;
  env_["STANDIN_FAIL"] = "UpdateFiles";
  env_["STANDIN_UNFINISHED"] = "1";  // the warning's case: some files are new

  // Typed at the prompt.
  env_["LIBPATH"] = "";
  ProcessResult typed = Run({"/U"}, install + "\n");
  EXPECT_EQ(typed.exitStatus, EXIT_FAILED);
  EXPECT_NE(typed.output.find(DisplayText(install)), std::string::npos);
  EXPECT_NE(typed.output.find(WarningText(install, backup)), std::string::npos);
  EXPECT_TRUE(fs::exists(drive_ + rel + "/" MENDRO_LEVEL_NAME "/PATCHED"));
  std::string log = ReadHostFile(drive_ + rel + "/Mendro.Log");
  EXPECT_NE(log.find(CrLf(WarningText(install, backup))), std::string::npos);

  // Found through the module.
  env_["LIBPATH"] = install;
  ProcessResult found = Run({"/U"});
  EXPECT_EQ(found.output.find(kAskPath), std::string::npos);
  EXPECT_NE(found.output.find(DisplayText(install)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPathTest, ::testing::Values(227u, 228u, 259u));

TEST_F(RunTest, OverlongTypedLineIsRefusedWholeAndNotReadAsTheAnswer) {
  env_["LIBPATH"] = "";
  std::string line = "C:\\LUMENAR\\" + std::string(260, 'y');
  ProcessResult r = Run({}, line + "\ny");
  EXPECT_EQ(r.output, kBanner + kNote + kAskPath + "\n" + kNotFound);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
}

// A tmpfs drive with exactly 'freeBytes' free, holding the installation.
// Mounting needs root or CAP_SYS_ADMIN: the suite's name marks it for the
// CTest entry of such tests.
class MountedFreeSpaceTest : public RunTest,
                      public ::testing::WithParamInterface<long> {
 protected:
  // "" when the drive is ready, else why it is not.
  std::string MountDrive(long freeBytes) {
    fs::remove_all(drive_);
    fs::create_directories(drive_);
    long size = freeBytes + 4096 * 4;
    tmpfs_ = std::make_unique<TmpfsMount>(drive_, size);
    if (!tmpfs_->mounted()) return tmpfs_->refusal();
    fs::create_directories(drive_ + "/lumenar");
    WriteHostFile(drive_ + "/lumenar/LUMNCORE.DLL", "module");
    // Shrink the drive until exactly freeBytes remain.
    struct statvfs st;
    statvfs(drive_.c_str(), &st);
    long used = size - long(st.f_bavail * st.f_frsize);
    EXPECT_TRUE(tmpfs_->Resize(used + freeBytes));
    EXPECT_EQ(statvfs(drive_.c_str(), &st), 0);
    EXPECT_EQ(long(st.f_bavail * st.f_frsize), freeBytes);
    return "";
  }
  std::unique_ptr<TmpfsMount> tmpfs_;
};

TEST_P(MountedFreeSpaceTest, NeedsMoreThanFiveMebibytes) {
  const std::string refusal = MountDrive(GetParam());
  if (!refusal.empty()) GTEST_SKIP() << refusal;
  ProcessResult r = Run({}, "n");
  if (GetParam() > 5242880) {
    EXPECT_EQ(r.output, kBanner + DisplayText(kInstall) + kPrompt + MSG_AFTER_ANSWER + kAborted);
    EXPECT_EQ(r.exitStatus, EXIT_DONE);
  } else {
    EXPECT_EQ(r.output,
              kBanner + MSG_NO_ROOM_FOR_UPDATE);
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  }
}

// tmpfs counts in 4,096-byte pages: the nearest sizes around the limit.
INSTANTIATE_TEST_SUITE_P(Drives, MountedFreeSpaceTest, ::testing::Values(5242880L, 5246976L));

}  // namespace
