/*
 * Resolves OS/2 paths against real directories and compares the result codes and HostPath fields
 * with those expected. A TestDrive supplies the files under C:, while the Q: cases set their
 * mapping variable directly. Some cases go on to DosQueryPathInfo, so that the same answers are
 * checked one layer up. Directory listings can outlast a single resolve, so the order of calls
 * within a test matters: earlier resolves may leave listings that later ones must not trust
 * blindly.
 */
#include "os/host_path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "os/os2.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_drive.h"

namespace {

TEST(DriveMapping, UnmappedAndMissingDrives) {
  ScopedEnv driveQ("OS2_DRIVE_Q", nullptr);
  HostPath path;
  EXPECT_EQ(ERROR_INVALID_DRIVE, ResolveOs2Path("Q:\\A.TXT", &path));
  // An empty value counts as no mapping, just like an unset variable: both are refused before the
  // disk is looked at.
  setenv("OS2_DRIVE_Q", "", 1);
  EXPECT_EQ(ERROR_INVALID_DRIVE, ResolveOs2Path("Q:\\A.TXT", &path));
  setenv("OS2_DRIVE_Q", "/nonexistent/mendro-drive", 1);
  // The lower-case q still reads OS2_DRIVE_Q. A mapping is there but its directory is not, hence
  // ERROR_NOT_READY instead of ERROR_INVALID_DRIVE.
  EXPECT_EQ(ERROR_NOT_READY, ResolveOs2Path("q:\\A.TXT", &path));
  FILESTATUS3 info;
  EXPECT_EQ(ERROR_NOT_READY,
            DosQueryPathInfo("Q:\\A.TXT", FIL_STANDARD, &info, sizeof info));
  unsetenv("OS2_DRIVE_Q");
  EXPECT_EQ(ERROR_INVALID_DRIVE,
            DosQueryPathInfo("Q:\\A.TXT", FIL_STANDARD, &info, sizeof info));
}

// A drive whose directory goes away, or gives way to a file, after its
// listings were kept is not ready, whatever is asked on it; once back, it is
// ready again.
TEST(DriveMapping, DriveThatGoesAwayIsNotReady) {
  TestDrive drive;
  drive.WriteFile("Lumenar/lumnaxis.dll", "axis");
  const std::string root = drive.root();
  const std::string aside = root + ".aside";
  // The five take different ways through the resolve: an existing file, a missing name in an
  // existing directory, a directory, the root itself, and a missing name below a missing
  // directory.
  const char* paths[] = {"C:\\LUMENAR\\LUMNAXIS.DLL", "C:\\LUMENAR\\NEW.DLL",
                         "C:\\LUMENAR", "C:\\", "C:\\NOPE\\NEW.DLL"};
  for (bool fileInPlace : {false, true}) {
    SCOPED_TRACE(fileInPlace ? "a file in its place" : "gone");
    HostPath path;
    for (const char* p : paths) {  // every listing on the way kept
      ASSERT_EQ(NO_ERROR, ResolveOs2Path(p, &path)) << p;
    }
    // Moving the root behind the resolver's back leaves the kept listings naming files that can no
    // longer be reached through it.
    ASSERT_EQ(0, rename(root.c_str(), aside.c_str()));
    if (fileInPlace) {
      // For "C:\" a stat of the root now succeeds, so only the check that it is a directory makes
      // the drive not ready.
      std::ofstream(root) << "not a directory";
    }
    for (const char* p : paths) {
      EXPECT_EQ(ERROR_NOT_READY, ResolveOs2Path(p, &path)) << p;
    }
    FILESTATUS3 info;
    EXPECT_EQ(ERROR_NOT_READY, DosQueryPathInfo(paths[0], FIL_STANDARD, &info,
                                                sizeof info));
    if (fileInPlace) {
      // The file has to go first, since rename cannot put a directory in the place of a plain
      // file.
      ASSERT_EQ(0, unlink(root.c_str()));
    }
    ASSERT_EQ(0, rename(aside.c_str(), root.c_str()));
    ASSERT_EQ(NO_ERROR, ResolveOs2Path(paths[0], &path));
    EXPECT_TRUE(path.exists);
  }
}

TEST(DriveMapping, LowerCaseDriveLetterIsTheSameDrive) {
  TestDrive drive;
  drive.WriteFile("a.txt", "x");
  HostPath upper, lower;
  ASSERT_EQ(NO_ERROR, ResolveOs2Path("C:\\A.TXT", &upper));
  ASSERT_EQ(NO_ERROR, ResolveOs2Path("c:\\a.txt", &lower));
  EXPECT_EQ(drive.Host("a.txt"), upper.host);
  EXPECT_EQ(upper.host, lower.host);
  EXPECT_EQ('C', lower.drive);
}

struct Resolution {
  const char* path;
  const char* host;    // relative to the drive's root
  const char* inside;  // as DosQueryModuleName would tell it, before upper case
  bool exists;
  bool parentExists;
};

TEST(PathResolution, CaseDotsAndMissingComponents) {
  TestDrive drive;
  drive.WriteFile("Lumenar/lumnaxis.dll", "axis");
  drive.MakeDir("Lumenar/Sub");
  // Dots are settled by name: in LUMENAR\.\SUB\..\LUMNAXIS.DLL the "." is skipped and ".." drops
  // Sub, leaving two components, while ".." at the root drops nothing. "C:..\lumenar" starts at
  // the root too, as there is no current directory. In the last case the parent exists but is a
  // file, so parentExists is false.
  const Resolution cases[] = {
      {"C:\\LUMENAR\\LUMNAXIS.DLL", "Lumenar/lumnaxis.dll",
       "Lumenar\\lumnaxis.dll", true, true},
      {"C:/lumenar/LumnAxis.Dll", "Lumenar/lumnaxis.dll",
       "Lumenar\\lumnaxis.dll", true, true},
      {"C:\\LUMENAR\\NEW.TXT", "Lumenar/NEW.TXT", "Lumenar\\NEW.TXT", false,
       true},
      {"C:\\NOPE\\NEW.TXT", "NOPE/NEW.TXT", "NOPE\\NEW.TXT", false, false},
      {"C:\\LUMENAR\\.\\SUB\\..\\LUMNAXIS.DLL", "Lumenar/lumnaxis.dll",
       "Lumenar\\lumnaxis.dll", true, true},
      {"C:\\..\\..\\LUMENAR", "Lumenar", "Lumenar", true, true},
      {"C:..\\lumenar\\\\sub\\", "Lumenar/Sub", "Lumenar\\Sub", true, true},
      {"C:", "", "", true, true},
      {"C:\\", "", "", true, true},
      {"C:\\LUMENAR\\LUMNAXIS.DLL\\X", "Lumenar/lumnaxis.dll/X",
       "Lumenar\\lumnaxis.dll\\X", false, false},
  };
  for (const Resolution& c : cases) {
    SCOPED_TRACE(c.path);
    HostPath path;
    ASSERT_EQ(NO_ERROR, ResolveOs2Path(c.path, &path));
    EXPECT_EQ(drive.Host(c.host), path.host);
    EXPECT_EQ(c.inside, path.inside);
    EXPECT_EQ(c.exists, path.exists);
    EXPECT_EQ(c.parentExists, path.parentExists);
  }
}

TEST(PathResolution, ExactNameWinsOverOtherCases) {
  TestDrive drive;
  // Three names differing only in case need a case-sensitive file system under the drive.
  drive.WriteFile("readme.txt", "lower");
  drive.WriteFile("README.TXT", "upper");
  drive.WriteFile("ReadMe.Txt", "mixed");
  HostPath path;
  ASSERT_EQ(NO_ERROR, ResolveOs2Path("C:\\README.TXT", &path));
  EXPECT_EQ(drive.Host("README.TXT"), path.host);
  // No exact match: the same one every time, whatever the directory order.
  ASSERT_EQ(NO_ERROR, ResolveOs2Path("C:\\readme.TXT", &path));
  EXPECT_EQ(drive.Host("README.TXT"), path.host);
}

TEST(PathResolution, LongPathsAreNotCut) {
  TestDrive drive;
  std::string relative, os2 = "C:";
  for (int i = 0; i < 30; ++i) {
    relative += "Directory" + std::to_string(i) + "/";
    os2 += "\\DIRECTORY" + std::to_string(i);
  }
  drive.WriteFile(relative + "file.dat", "deep");
  os2 += "\\FILE.DAT";
  // The path comes to 361 characters: 2 for "C:", 110 for directories 0 to 9, 240 for 10 to 29,
  // and 9 for the file.
  ASSERT_GT(os2.size(), 300u);
  FILESTATUS3 info;
  ASSERT_EQ(NO_ERROR,
            DosQueryPathInfo(os2.c_str(), FIL_STANDARD, &info, sizeof info));
  EXPECT_EQ(4u, info.cbFile);
}

TEST(PathResolution, HostPathsAreUsedAsTheyStand) {
  TestDrive drive;
  drive.WriteFile("Host.txt", "h");
  HostPath path;
  ASSERT_EQ(NO_ERROR, ResolveOs2Path(drive.Host("Host.txt").c_str(), &path));
  EXPECT_TRUE(path.exists);
  EXPECT_EQ(0, path.drive);
  // No case matching is done on a host path, so the other spelling is simply a missing object, and
  // the call still returns NO_ERROR.
  ASSERT_EQ(NO_ERROR, ResolveOs2Path(drive.Host("HOST.TXT").c_str(), &path));
  EXPECT_FALSE(path.exists);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ResolveOs2Path("", &path));
}

}  // namespace
