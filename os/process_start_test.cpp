// The process start: closed standard descriptors are taken back before the
// layer opens anything, and a console that goes away is a failed write.
// Each case runs in a child process, whose descriptors and signals it may
// change freely.
#include "os/process_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "os/os2.h"
#include "tests/support/test_drive.h"

namespace {

bool IsDevNull(int fd) {
  struct stat st, null;
  return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 &&
         S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

bool OpenFor(int fd, int accessMode) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == accessMode;
}

// With 0, 1 and 2 closed, the first file the layer opens would be read as
// the console's input. After the start it lands above them.
void CloseAllThenStartThenOpen(const std::string& file) {
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  close(STDERR_FILENO);
  OsStartProcess();
  std::FILE* stream = OsFileOpen(file.c_str(), "rb");
  bool ok = stream != nullptr && fileno(stream) > STDERR_FILENO &&
            IsDevNull(STDIN_FILENO) && OpenFor(STDIN_FILENO, O_RDONLY) &&
            IsDevNull(STDOUT_FILENO) && OpenFor(STDOUT_FILENO, O_WRONLY) &&
            IsDevNull(STDERR_FILENO) && OpenFor(STDERR_FILENO, O_WRONLY);
  _exit(ok ? 0 : 1);
}

TEST(OsStartProcessDeathTest, ClosedStandardDescriptorsAreNeverTheLayers) {
  TestDrive drive;
  drive.WriteFile("LUMENAR/LUMNCORE.DLL", "y");
  EXPECT_EXIT(CloseAllThenStartThenOpen(drive.Os2("LUMENAR\\LUMNCORE.DLL")),
              ::testing::ExitedWithCode(0), "");
}

// Only a closed descriptor is replaced: one that is open stays as it was.
void CloseOnlyOutputThenStart() {
  int input = open("/", O_RDONLY | O_DIRECTORY);
  dup2(input, STDIN_FILENO);
  close(input);
  close(STDOUT_FILENO);
  OsStartProcess();
  struct stat st;
  bool ok = fstat(STDIN_FILENO, &st) == 0 && S_ISDIR(st.st_mode) &&
            IsDevNull(STDOUT_FILENO) && !IsDevNull(STDERR_FILENO);
  _exit(ok ? 0 : 1);
}

TEST(OsStartProcessDeathTest, OpenDescriptorsAreLeftAlone) {
  EXPECT_EXIT(CloseOnlyOutputThenStart(), ::testing::ExitedWithCode(0), "");
}

// Writing into a pipe nobody reads fails with EPIPE instead of ending the
// process.
void WriteToAPipeWithoutReader() {
  OsStartProcess();
  int ends[2];
  if (pipe(ends) != 0) _exit(2);
  close(ends[0]);
  ssize_t written = write(ends[1], "x", 1);
  _exit(written == -1 && errno == EPIPE ? 0 : 1);
}

TEST(OsStartProcessDeathTest, AConsoleThatGoesAwayIsAFailedWrite) {
  EXPECT_EXIT(WriteToAPipeWithoutReader(), ::testing::ExitedWithCode(0), "");
}

// An interrupt is noted, not acted on: the process lives on, the first
// signal is the one told, and console input has ended. A signal the process
// was started with ignored stays ignored and is not noted.
void InterruptThenAsk(int startedIgnored, int first, int second) {
  if (startedIgnored) std::signal(startedIgnored, SIG_IGN);
  OsStartProcess();
  ULONG before = 0, noted = 0;
  const bool quiet = OsQueryInterrupt(&before) == NO_ERROR && before == 0;
  raise(first);
  raise(second);
  const APIRET rc = OsQueryInterrupt(&noted);
  char c;
  const bool inputEnded = read(STDIN_FILENO, &c, 1) == 0;
  if (startedIgnored == first)
    _exit(quiet && rc == ERROR_INTERRUPT && noted == ULONG(second) ? 0 : 1);
  _exit(quiet && rc == ERROR_INTERRUPT && noted == ULONG(first) && inputEnded ? 0 : 1);
}

TEST(OsStartProcessDeathTest, InterruptsAreNotedNotActedOn) {
  const struct {
    int startedIgnored, first, second;
  } cases[] = {{0, SIGINT, SIGTERM}, {0, SIGTERM, SIGHUP}, {0, SIGHUP, SIGINT},
               {SIGHUP, SIGHUP, SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EXIT(InterruptThenAsk(c.startedIgnored, c.first, c.second),
                ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
