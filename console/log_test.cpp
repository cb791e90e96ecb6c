// LogPrintf: console and log alike, whole messages, CR LF in the log, one
// header per process before the first message that reaches the log.
#include "console/log.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "console/reason.h"
#include "tests/support/fault_host.h"
#include "tests/product/messages.h"
#include "tests/support/test_drive.h"

namespace fs = std::filesystem;

namespace {

// Any status: the log writes the one it is given.
constexpr int kAnyStatus = 1;

// The log header as the file stores it, timestamp masked.
const std::string kHeader = CrLf(LogHeader());

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { LogReset(); }
  void TearDown() override { LogReset(); }
  std::string LogFile() {
    std::ifstream in(dir_ / "Mendro.Log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Logs `format` with `arg` and returns what reached the console.
  std::string Console(const char* format, const char* arg = "") {
    testing::internal::CaptureStdout();
    LogPrintf(format, arg);
    return testing::internal::GetCapturedStdout();
  }
  TestDrive drive_{'L'};
  const fs::path dir_ = drive_.root();
};

std::string MaskTimestamp(const std::string& log) {
  static const std::regex stamp("\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d\\d");
  return std::regex_replace(log, stamp, "<time>");
}

TEST_F(LogTest, NothingIsLoggedBeforeThePathIsSet) {
  EXPECT_EQ(Console("Aborted.%s\n"), "Aborted.\n");
  EXPECT_FALSE(fs::exists(dir_ / "Mendro.Log"));
}

TEST_F(LogTest, HeaderPrecedesTheFirstLoggedMessageOnly) {
  LogSetPath("L:\\Mendro.Log");
  EXPECT_EQ(Console("Exporting file patches....\n"), "Exporting file patches....\n");
  Console("\tExporting patch for file %s....", "LUMNAXIS.DLL");
  Console("OK\none\ntwo\n");
  EXPECT_EQ(MaskTimestamp(LogFile()),
            kHeader + "Exporting file patches....\r\n"
            "\tExporting patch for file LUMNAXIS.DLL....OK\r\none\r\ntwo\r\n");
}

// A run ends its section of the log with the time and its exit status,
// the undo's as an undo; one that logged nothing gets no end line (and no
// header); a reason reported on standard error reaches the log too.
TEST_F(LogTest, TheEndLineGivesTheExitStatusAndReasonsAreLogged) {
  LogSetPath("L:\\Mendro.Log");
  LogFinish(kAnyStatus);
  EXPECT_FALSE(fs::exists(dir_ / "Mendro.Log"));

  Console("Exporting file patches....\n");
  testing::internal::CaptureStderr();
  ReportReason("L:\\X: Input/output error");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Text(MSG_REASON, "L:\\X: Input/output error"));
  LogFinish(kAnyStatus);
  EXPECT_EQ(MaskTimestamp(LogFile()),
            kHeader + CrLf("Exporting file patches....\n" +
                           Text(MSG_REASON, "L:\\X: Input/output error") +
                           LogEnd(kAnyStatus)));

  LogReset();
  LogSetUndoRun();
  LogSetPath("L:\\Mendro.Log");
  const std::string before = LogFile();
  Console("Checking backup copies....\n");
  LogFinish(130);
  EXPECT_EQ(MaskTimestamp(LogFile()), MaskTimestamp(before) + CrLf(UndoLogHeader()) +
                                          CrLf("Checking backup copies....\n" + UndoLogEnd(130)));
}

// The header's timestamp as the clock gives it: day, month, full year,
// hours, minutes, seconds and hundredths, each of at least two digits.
TEST_F(LogTest, HeaderCarriesTheClocksDateAndTime) {
  FaultHost clock;
  DATETIME dt{};
  dt.day = 2;
  dt.month = 7;
  dt.year = 2004;
  dt.hours = 13;
  dt.minutes = 45;
  dt.seconds = 9;
  dt.hundredths = 6;
  clock.SetDateTime(dt);
  LogSetPath("L:\\Mendro.Log");
  Console("Exporting file patches....\n");
  EXPECT_EQ(LogFile(),
            "\r\nMendro " MENDRO_LEVEL_NAME " processing started at 02-07-2004 "
            "13:45:09:06\r\n\r\nExporting file patches....\r\n");
}

TEST_F(LogTest, HeaderWaitsForTheFirstMessageThatCanBeLogged) {
  LogSetPath("L:\\MISSING\\Mendro.Log");
  EXPECT_EQ(Console("lost\n"), "lost\n");
  LogSetPath("L:\\Mendro.Log");
  Console("kept\n");
  EXPECT_EQ(MaskTimestamp(LogFile()),
            kHeader + "kept\r\n");
}

// Called directly: capturing the console would flush every stream.
TEST_F(LogTest, EachMessageIsInTheFileBeforeTheNextIsIssued) {
  LogSetPath("L:\\Mendro.Log");
  LogPrintf("Checking file versions....\n");
  const std::string afterFirst = MaskTimestamp(LogFile());
  EXPECT_EQ(afterFirst,
            kHeader + "Checking file versions....\r\n");
  LogPrintf("\tChecking %s....", "LUMNAXIS.DLL");
  EXPECT_EQ(MaskTimestamp(LogFile()),
            afterFirst + "\tChecking LUMNAXIS.DLL....");
  LogPrintf("OK\n");
}

TEST_F(LogTest, EachMessageOpensTheLogAndClosesItAgain) {
  FaultHost host;
  LogSetPath("L:\\Mendro.Log");
  for (int i = 0; i < 5; ++i) Console("line %s\n", "x");
  EXPECT_EQ(host.Calls(Os2Call::OsFileOpen), 5);
  EXPECT_EQ(MaskTimestamp(LogFile()),
            kHeader + "line x\r\nline x\r\nline x\r\nline x\r\nline x\r\n");
}

// The log follows its name: what was logged before the log was moved away
// stays where it went, and the rest of the run goes to a new file under the
// name, without a second header.
TEST_F(LogTest, ARenamedOrDeletedLogIsFollowedByANewOneUnderTheName) {
  struct Case {
    const char* name;
    void (*moveAway)(const fs::path& log);
    std::string leftBehind;  // what the moved file holds afterwards
  };
  const Case cases[] = {
      {"renamed",
       [](const fs::path& log) { fs::rename(log, log.parent_path() / "OLD.LOG"); },
       kHeader + "first\r\n"},
      {"deleted", [](const fs::path& log) { fs::remove(log); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogReset();
    fs::remove(dir_ / "OLD.LOG");
    fs::remove(dir_ / "Mendro.Log");
    LogSetPath("L:\\Mendro.Log");
    Console("first\n");
    c.moveAway(dir_ / "Mendro.Log");
    Console("second %s\n", "line");
    Console("third\n");
    EXPECT_EQ(LogFile(), "second line\r\nthird\r\n");
    std::ifstream in(dir_ / "OLD.LOG", std::ios::binary);
    std::ostringstream old;
    old << in.rdbuf();
    EXPECT_EQ(MaskTimestamp(old.str()), c.leftBehind);
  }
}

// Writes past the log's present size fail (EFBIG) while the file-size
// limit of the process stands at that size.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }

 private:
  struct rlimit saved_;
  void (*savedHandler_)(int);
};

TEST_F(LogTest, AMessageThatCannotBeWrittenIsDroppedAndTheNextOpensTheLogAgain) {
  FaultHost host;
  LogSetPath("L:\\Mendro.Log");
  Console("first\n");
  {
    FileSizeLimit full(LogFile().size());
    EXPECT_EQ(Console("second\n"), "second\n");
  }
  Console("third\n");
  EXPECT_EQ(host.Calls(Os2Call::OsFileOpen), 3);
  EXPECT_EQ(MaskTimestamp(LogFile()),
            kHeader + "first\r\nthird\r\n");
}

TEST_F(LogTest, LongMessagesReachConsoleAndLogWhole) {
  LogSetPath("L:\\Mendro.Log");
  std::string dir = "C:\\" + std::string(2000, 'D');
  std::string console = Console("\tCOPY %s\\PATCHED\\*.DLL\n", dir.c_str());
  EXPECT_EQ(console, "\tCOPY " + dir + "\\PATCHED\\*.DLL\n");
  std::string log = LogFile();
  EXPECT_EQ(log.substr(log.size() - console.size() - 1),
            "\tCOPY " + dir + "\\PATCHED\\*.DLL\r\n");
}

TEST_F(LogTest, ProgressDotsGoToTheConsoleOnly) {
  LogSetPath("L:\\Mendro.Log");
  testing::internal::CaptureStdout();
  LogPrintf("\tPatching %s....", "X.DLL");
  ProgressDot();
  ProgressDot();
  LogPrintf("OK\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tPatching X.DLL......OK\n");
  std::string log = LogFile();
  EXPECT_EQ(log.substr(log.find("\tPatching")), "\tPatching X.DLL....OK\r\n");
}

}  // namespace
