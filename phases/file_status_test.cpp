/*
 * Checks ClearFileAttributes on an existing file and on a missing one. The first test sets
 * attributes through the system calls, clears them, and reads back attributes, host time stamps
 * and content. The second expects a failing result, no output and no new file.
 */
#include "phases/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "os/os2.h"
#include "tests/product/phase_fixture.h"

namespace {

using FileOpsTest = PhaseTest;

TEST_F(FileOpsTest, ClearFileAttributesKeepsArchiveBitAndTimeStamps) {
  const std::string file = install + "/LUMNAXIS.DLL";
  const char* path = "C:\\LUMENAR\\LUMNAXIS.DLL";
  WriteFile(file, "module");
  // An odd second and a fraction: FDATE/FTIME cannot hold either.
  const timespec times[2] = {{1000000001, 123456789}, {1000000003, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host(file).c_str(), times, 0), 0);

  FILESTATUS3 status{};
  ASSERT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status),
            NO_ERROR);
  status.attrFile =
      FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
  ASSERT_EQ(DosSetPathInfo(path, FIL_STANDARD, &status, sizeof status, 0),
            NO_ERROR);
  // Taken after DosSetPathInfo, which writes the dates back along with the attributes. The
  // comparison below therefore measures only what ClearFileAttributes does to the time stamps, not
  // what the setup did to them.
  struct stat before;
  ASSERT_EQ(stat(Host(file).c_str(), &before), 0);

  EXPECT_EQ(ClearFileAttributes(path), NO_ERROR);

  FILESTATUS3 after{};
  ASSERT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &after, sizeof after),
            NO_ERROR);
  EXPECT_EQ(after.attrFile, FILE_ARCHIVED);
  struct stat now;
  ASSERT_EQ(stat(Host(file).c_str(), &now), 0);
  EXPECT_EQ(now.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadFile(file), "module");
}

TEST_F(FileOpsTest, ClearFileAttributesOfMissingPathChangesNothing) {
  StdoutCapture out;
  EXPECT_NE(ClearFileAttributes("C:\\LUMENAR\\NOSUCH.DLL"), NO_ERROR);
  EXPECT_EQ(out.Stop(), "");
  EXPECT_FALSE(Exists(install + "/NOSUCH.DLL"));
}

}  // namespace
