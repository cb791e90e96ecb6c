#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "os/os2.h"
#include "os/test_drive.h"

namespace {

// Can another holder take the lock on host directory `dir` right now?
bool Free(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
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
  EXPECT_EQ(ERROR_INVALID_HANDLE, OsUnlockDirectory(lock));
}

TEST(OsLockDirectory, OnlyAnExistingDirectory) {
  TestDrive drive;
  drive.WriteFile("file.dat", "x");
  ULONG lock = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, OsLockDirectory("C:\\MISSING", &lock));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, OsLockDirectory("C:\\NO\\DIR", &lock));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, OsLockDirectory("C:\\FILE.DAT", &lock));
  unsetenv("OS2_DRIVE_Y");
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
  EXPECT_NE(NO_ERROR, OsFlushFile("C:\\WORK\\PIPE.DLL"));
}

}  // namespace
