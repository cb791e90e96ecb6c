#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "os/os2.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_drive.h"

namespace {

// Can another holder take the lock on host directory `dir` right now?
bool Free(const std::string& dir) {
  // flock belongs to the open file description, so a fresh open conflicts with a lock held
  // elsewhere in this same process. That lets one process play both holders.
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  // A directory that cannot be opened also counts as not free, so a test first asserts that it is
  // free before trusting a false.
  if (fd < 0) return false;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Closing also drops the lock if the probe got it, so the probe leaves nothing held.
  close(fd);
  return free;
}

TEST(OsLockDirectory, HeldAloneUntilGivenBackAndCreatesNothing) {
  TestDrive drive;
  drive.MakeDir("Lumenar");
  const std::string dir = drive.Host("Lumenar");
  ASSERT_TRUE(Free(dir));

  ULONG lock = 0;
  ASSERT_EQ(NO_ERROR, OsLockDirectory("C:\\lumenar", &lock));
  EXPECT_FALSE(Free(dir));
  EXPECT_TRUE(drive.List("Lumenar").empty());

  EXPECT_EQ(NO_ERROR, OsUnlockDirectory(lock));
  EXPECT_TRUE(Free(dir));
  // The descriptor left the list of held locks with the first call. A second unlock is refused
  // instead of closing a number that may by then belong to another file.
  EXPECT_EQ(ERROR_INVALID_HANDLE, OsUnlockDirectory(lock));
}

TEST(OsLockDirectory, OnlyAnExistingDirectory) {
  TestDrive drive;
  drive.WriteFile("file.dat", "x");
  ULONG lock = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, OsLockDirectory("C:\\MISSING", &lock));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, OsLockDirectory("C:\\NO\\DIR", &lock));
  // The name exists, but opening it as a directory fails, which is reported as a bad path and not
  // as a missing file.
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, OsLockDirectory("C:\\FILE.DAT", &lock));
  ScopedEnv unmapped("OS2_DRIVE_Y", nullptr);
  EXPECT_EQ(ERROR_INVALID_DRIVE, OsLockDirectory("Y:\\LUMENAR", &lock));
}

TEST(OsFlushFile, FilesAndDirectoriesButNothingMissing) {
  TestDrive drive;
  drive.WriteFile("Work/NEW.DLL", "new");
  EXPECT_EQ(NO_ERROR, OsFlushFile("C:\\WORK\\new.dll"));
  EXPECT_EQ(NO_ERROR, OsFlushFile("C:\\WORK"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, OsFlushFile("C:\\WORK\\GONE.DLL"));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, OsFlushFile("C:\\GONE\\NEW.DLL"));
  // A FIFO under the name is opened without waiting for a writer.
  ASSERT_EQ(0, mkfifo(drive.Host("Work/PIPE.DLL").c_str(), 0600));
  // Only a refusal is asked for here. If the open waited for a writer, the test would hang instead
  // of failing.
  EXPECT_NE(NO_ERROR, OsFlushFile("C:\\WORK\\PIPE.DLL"));
}

// A group is flushed whole, or the first file that cannot be is named by
// its index.
TEST(OsFlushFilesData, AGroupOrTheFirstFileThatCannotBe) {
  TestDrive drive;
  drive.WriteFile("Work/A.DLL", "a");
  drive.WriteFile("Work/B.DLL", "b");
  ASSERT_EQ(0, mkfifo(drive.Host("Work/PIPE.DLL").c_str(), 0600));
  // `failed` is an index into the caller's array: with A, GONE, B it is 1, although B after it is
  // good.
  const struct {
    std::vector<PCSZ> paths;
    APIRET result;
    ULONG failed;  // when the result is not NO_ERROR
  } cases[] = {
      {{}, NO_ERROR, 0},
      {{"C:\\WORK\\a.dll", "C:\\Work\\B.DLL"}, NO_ERROR, 0},
      {{"C:\\WORK\\A.DLL", "C:\\WORK\\GONE.DLL", "C:\\WORK\\B.DLL"}, ERROR_FILE_NOT_FOUND, 1},
      {{"C:\\GONE\\A.DLL"}, ERROR_PATH_NOT_FOUND, 0},
      {{"C:\\WORK\\A.DLL", "C:\\WORK\\B.DLL", "C:\\WORK\\PIPE.DLL"}, ERROR_ACCESS_DENIED, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths.size());
    // No case expects 99, so an index that was never written shows up.
    ULONG failed = 99;
    EXPECT_EQ(c.result, OsFlushFilesData(c.paths.data(), ULONG(c.paths.size()), &failed));
    if (c.result != NO_ERROR) {
      EXPECT_EQ(c.failed, failed);
    }
  }
}

// More files than are held open at once are flushed in windows of 64, and
// a file that cannot be flushed stops the group in whichever window it
// falls, with the windows after it flushed fine: at the open or at the
// wait, named by its index in the whole group.
TEST(OsFlushFilesData, ManyFiles) {
  TestDrive drive;
  std::vector<std::string> files;
  for (int i = 0; i < 200; ++i) {
    drive.WriteFile("Work/F" + std::to_string(i) + ".DAT", "x");
    files.push_back("C:\\WORK\\F" + std::to_string(i) + ".DAT");
  }
  ASSERT_EQ(0, mkfifo(drive.Host("Work/PIPE.DAT").c_str(), 0600));
  const struct {
    ULONG count;
    ULONG bad;            // index given `badFile`; count when none is
    const char* badFile;
    APIRET result;
  } cases[] = {
      {140, 140, "", NO_ERROR},
      {150, 140, "C:\\WORK\\GONE.DAT", ERROR_FILE_NOT_FOUND},   // last window
      {200, 70, "C:\\WORK\\GONE.DAT", ERROR_FILE_NOT_FOUND},    // second of four
      {200, 130, "C:\\WORK\\PIPE.DAT", ERROR_ACCESS_DENIED},    // third of four
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bad) + " of " + std::to_string(c.count));
    std::vector<std::string> names = files;
    if (c.bad < c.count) names[c.bad] = c.badFile;
    std::vector<PCSZ> paths;
    for (const std::string& name : names) paths.push_back(name.c_str());
    ULONG failed = 999;
    EXPECT_EQ(c.result, OsFlushFilesData(paths.data(), c.count, &failed));
    if (c.result != NO_ERROR) {
      EXPECT_EQ(c.bad, failed);
    }
  }
}

}  // namespace
