#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "os/os2.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_drive.h"
#include "tests/support/tmpfs_mount.h"

namespace {

void WriteText(const char* path, const char* mode, const std::string& text) {
  std::FILE* f = OsFileOpen(path, mode);
  ASSERT_NE(nullptr, f) << path << " " << mode << ": " << std::strerror(errno);
  EXPECT_EQ(text.size(), std::fwrite(text.data(), 1, text.size(), f));
  EXPECT_EQ(0, std::fclose(f));
}

TEST(OsFileOpen, TextModesStoreCrLf) {
  TestDrive drive;
  WriteText("C:\\Mendro.Log", "a", "first\nline two\n");
  WriteText("C:\\MENDRO.LOG", "a", "\nthird\n");
  EXPECT_EQ("first\r\nline two\r\n\r\nthird\r\n", drive.ReadFile("Mendro.Log"));

  WriteText("C:\\MENDRO2.CMD", "w", "@echo off\ncopy a b\n");
  WriteText("C:\\mendro2.cmd", "w", "rem again\n");
  EXPECT_EQ("rem again\r\n", drive.ReadFile("MENDRO2.CMD"));

  // fprintf through the text stream, as the log writes.
  std::FILE* f = OsFileOpen("C:\\MENDRO.LOG", "a");
  ASSERT_NE(nullptr, f);
  std::fprintf(f, "%s %d\n", "value", 42);
  EXPECT_EQ(0, std::fclose(f));
  EXPECT_EQ("first\r\nline two\r\n\r\nthird\r\nvalue 42\r\n",
            drive.ReadFile("Mendro.Log"));
}

// "w" replaces a file whole when the stream is closed: until then the old
// content stays, and a leftover of a writer cut short is replaced.
TEST(OsFileOpen, TextReplacementAppearsWholeOnClose) {
  TestDrive drive;
  drive.WriteFile("MENDRO2.CMD", "old batch");
  drive.WriteFile("MENDRO2.CMD.mendro-tmp", "a cut leftover");
  std::FILE* f = OsFileOpen("C:\\mendro2.cmd", "w");
  ASSERT_NE(nullptr, f);
  ASSERT_NE(EOF, std::fputs("COPY a b\n", f));
  ASSERT_EQ(0, std::fflush(f));
  EXPECT_EQ("old batch", drive.ReadFile("MENDRO2.CMD"));
  EXPECT_EQ(0, std::fclose(f));
  EXPECT_EQ("COPY a b\r\n", drive.ReadFile("MENDRO2.CMD"));
  EXPECT_EQ(std::vector<std::string>{"MENDRO2.CMD"}, drive.List(""));

  drive.MakeDir("Dir.cmd");
  errno = 0;
  EXPECT_EQ(nullptr, OsFileOpen("C:\\DIR.CMD", "w"));
  EXPECT_EQ(EISDIR, errno);
}

// A replacement that fails to write leaves the old file and nothing else.
TEST(MountedOsFileOpen, FailedTextReplacementKeepsTheOldFile) {
  TestDrive drive;
  TmpfsMount tmpfs(drive.root(), 64 * 1024);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  drive.WriteFile("MENDRO2.CMD", "old batch");
  std::FILE* f = OsFileOpen("C:\\MENDRO2.CMD", "w");
  ASSERT_NE(nullptr, f);
  const std::string line(99, 'x');
  for (int i = 0; i < 2000; ++i) std::fputs(line.c_str(), f);
  EXPECT_NE(0, std::fclose(f));
  EXPECT_EQ("old batch", drive.ReadFile("MENDRO2.CMD"));
  EXPECT_EQ(std::vector<std::string>{"MENDRO2.CMD"}, drive.List(""));
}

TEST(OsFileOpen, BinaryModesKeepBytes) {
  TestDrive drive;
  drive.MakeDir("Work");
  const std::string bytes("a\nb\r\n\0c", 7);
  WriteText("C:\\WORK\\KESTRL2.PAT", "wb", bytes);
  EXPECT_EQ(bytes, drive.ReadFile("Work/KESTRL2.PAT"));
  EXPECT_TRUE(drive.Exists("Work/KESTRL2.PAT")) << "new name as asked";

  std::FILE* f = OsFileOpen("C:\\work\\kestrl2.pat", "rb");
  ASSERT_NE(nullptr, f);
  char buffer[16];
  EXPECT_EQ(bytes.size(), std::fread(buffer, 1, sizeof buffer, f));
  EXPECT_EQ(bytes, std::string(buffer, bytes.size()));
  std::fclose(f);
  f = OsFileOpen("C:\\WORK\\MISSING.PAT", "rb");
  EXPECT_EQ(nullptr, f);
  EXPECT_EQ(ENOENT, errno);
}

// A byte stream's file is opened without waiting but used in blocking
// mode, and appends when its mode says so.
TEST(OsFileOpen, ByteStreamsHaveTheFlagsOfTheirMode) {
  TestDrive drive;
  const struct {
    const char* mode;
    bool appends;
  } cases[] = {{"rb", false}, {"r+b", false}, {"wb", false},
               {"w+b", false}, {"ab", true},   {"a+b", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    drive.WriteFile("flags.pat", "old");
    std::FILE* f = OsFileOpen("C:\\FLAGS.PAT", c.mode);
    ASSERT_NE(nullptr, f);
    int flags = fcntl(fileno(f), F_GETFL);
    EXPECT_EQ(0, flags & O_NONBLOCK);
    EXPECT_EQ(c.appends, (flags & O_APPEND) != 0);
    std::fclose(f);
  }
}

TEST(OsFileOpen, ReadOnlyFileRefusesEveryWriteMode) {
  TestDrive drive;
  drive.WriteFile("ro.pat", "keep");
  ASSERT_EQ(0, chmod(drive.Host("ro.pat").c_str(), 0444));
  for (const char* mode : {"w", "wb", "a", "ab", "r+", "rb+", "w+", "a+b"}) {
    errno = 0;
    EXPECT_EQ(nullptr, OsFileOpen("C:\\RO.PAT", mode)) << mode;
    EXPECT_EQ(EACCES, errno) << mode;
  }
  EXPECT_EQ("keep", drive.ReadFile("ro.pat"));
  std::FILE* f = OsFileOpen("C:\\RO.PAT", "rb");
  ASSERT_NE(nullptr, f);
  std::fclose(f);
  ScopedEnv driveY("OS2_DRIVE_Y", nullptr);
  EXPECT_EQ(nullptr, OsFileOpen("Y:\\X.PAT", "wb"));
  EXPECT_EQ(nullptr, OsFileOpen("C:\\NODIR\\X.PAT", "w"));
}

// A FIFO, a device or a directory in a file's place is refused at once,
// for reading and for writing, as a file that cannot be opened. The test
// holds the FIFO open at both ends, so an open that failed to refuse it
// would return a stream instead of waiting for a writer.
TEST(OsFileOpen, OnlyRegularFilesAreOpened) {
  TestDrive drive;
  ASSERT_EQ(0, mkfifo(drive.Host("fifo.dll").c_str(), 0644));
  int ends = open(drive.Host("fifo.dll").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(ends, 0);
  ASSERT_EQ(0, symlink("/dev/zero", drive.Host("zero.dll").c_str()));
  drive.MakeDir("dir.dll");
  const struct {
    const char* path;
    int error;
  } cases[] = {{"C:\\FIFO.DLL", EACCES},
               {"C:\\ZERO.DLL", EACCES},
               {"C:\\DIR.DLL", EISDIR}};
  for (const auto& c : cases) {
    for (const char* mode : {"rb", "wb", "r+b", "ab", "w", "a"}) {
      errno = 0;
      std::FILE* f = OsFileOpen(c.path, mode);
      EXPECT_EQ(nullptr, f) << c.path << " " << mode;
      if (f != nullptr) std::fclose(f);
      EXPECT_EQ(c.error, errno) << c.path << " " << mode;
    }
  }
  close(ends);
  struct stat st;
  ASSERT_EQ(0, lstat(drive.Host("fifo.dll").c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
  // A regular file reached through a link still opens.
  drive.WriteFile("real.dll", "bytes");
  ASSERT_EQ(0, symlink(drive.Host("real.dll").c_str(),
                       drive.Host("link.dll").c_str()));
  std::FILE* f = OsFileOpen("C:\\LINK.DLL", "rb");
  ASSERT_NE(nullptr, f);
  char buffer[8];
  EXPECT_EQ(5u, std::fread(buffer, 1, sizeof buffer, f));
  std::fclose(f);
}

TEST(MountedOsFileOpen, DiskFullSurfacesInTextAndBinaryStreams) {
  TestDrive drive;
  TmpfsMount tmpfs(drive.root(), 64 * 1024);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  std::string line(99, 'x');
  line += '\n';
  for (const char* mode : {"w", "wb"}) {
    std::FILE* f = OsFileOpen("C:\\FULL.TXT", mode);
    ASSERT_NE(nullptr, f) << mode;
    bool failed = false;
    for (int i = 0; i < 2000 && !failed; ++i) {
      failed = std::fwrite(line.data(), 1, line.size(), f) != line.size();
    }
    failed = std::fflush(f) != 0 || failed;
    failed = std::fclose(f) != 0 || failed;
    EXPECT_TRUE(failed) << mode;
  }
}

TEST(OsUtime, StampsByOs2Path) {
  TestDrive drive;
  drive.WriteFile("Work/New.Dll", "n");
  ASSERT_EQ(0, OsUtime("C:\\WORK\\NEW.DLL", 1000000000, 1100000000));
  struct stat st;
  ASSERT_EQ(0, stat(drive.Host("Work/New.Dll").c_str(), &st));
  EXPECT_EQ(1100000000, st.st_mtime);
  EXPECT_EQ(1000000000, st.st_atime);
  EXPECT_EQ(-1, OsUtime("C:\\WORK\\MISSING.DLL", 0, 0));
}

// The date and time told lie between two readings of the clock taken
// around the call, in local time; no window of its own is assumed, so the
// check holds under any load and across midnight.
TEST(DosGetDateTime, IsNowInLocalTime) {
  DATETIME dt;
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(NO_ERROR, DosGetDateTime(&dt));
  const std::time_t after = std::time(nullptr);
  EXPECT_LE(dt.hundredths, 99);
  std::tm told{};
  told.tm_year = dt.year - 1900;
  told.tm_mon = dt.month - 1;
  told.tm_mday = dt.day;
  told.tm_hour = dt.hours;
  told.tm_min = dt.minutes;
  told.tm_sec = dt.seconds;
  told.tm_isdst = -1;
  const std::time_t at = std::mktime(&told);
  EXPECT_LE(before, at);
  EXPECT_LE(at, after);
  // mktime normalised nothing: every field was in its range.
  EXPECT_EQ(told.tm_year + 1900, dt.year);
  EXPECT_EQ(told.tm_mon + 1, dt.month);
  EXPECT_EQ(told.tm_mday, dt.day);
  EXPECT_EQ(told.tm_hour, dt.hours);
  EXPECT_EQ(told.tm_wday, dt.weekday);
  EXPECT_EQ(-told.tm_gmtoff / 60, dt.timezone);
}

}  // namespace
