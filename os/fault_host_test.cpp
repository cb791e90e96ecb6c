/*
 * Installs a FaultHost over the real host and makes ordinary Dos* and Os* calls, so the tests
 * cover the way through the installed host as well as the rules. The tests with a TestDrive also
 * look at what reached its files. Where a test has to see the real host again, the FaultHost lives
 * in an inner block and the check follows it.
 */
#include "os/fault_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tests/support/test_drive.h"

namespace {

// Multiplied as doubles so that large counts do not wrap; values of this size stay exact. On
// failure -1 is returned, which no real figure equals.
double FreeBytesOf(ULONG drive) {
  FSALLOCATE record;
  if (DosQueryFSInfo(drive, FSIL_ALLOC, &record, 20) != NO_ERROR) return -1;
  return double(record.cSectorUnit) * double(record.cUnitAvail) *
         double(record.cbSector);
}

TEST(FaultHost, FailsChosenCallsOnChosenPaths) {
  TestDrive drive;
  drive.WriteFile("Work/LUMNJADE.DLL", "new");
  drive.WriteFile("Work/LUMNAXIS.DLL", "new");
  drive.MakeDir("Lumenar");
  {
    FaultHost faults;
    faults.Fail(Os2Call::DosCopy, "*\\lumnjade.dll", ERROR_SHARING_VIOLATION);
    faults.Fail(Os2Call::DosReplaceModule, "*\\LUMNJADE.DLL", ERROR_ACCESS_DENIED);
    // The '?' stands for the single M of M.LOG.
    faults.Fail(Os2Call::OsFileOpen, "C:\\LUMENAR\\?.LOG", ENOSPC);
    EXPECT_EQ(ERROR_SHARING_VIOLATION,
              DosCopy("C:\\WORK\\LUMNJADE.DLL", "C:\\LUMENAR\\LUMNJADE.DLL",
                      DCPY_EXISTING));
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              DosReplaceModule("C:\\LUMENAR\\LUMNJADE.DLL",
                               "C:\\WORK\\LUMNJADE.DLL", nullptr));
    // The failed calls must not have made the target, which shows that they stopped before the
    // real host.
    EXPECT_FALSE(drive.Exists("Lumenar/LUMNJADE.DLL"));
    // Other paths reach the real host.
    EXPECT_EQ(NO_ERROR, DosCopy("C:\\WORK\\LUMNAXIS.DLL",
                                "C:\\LUMENAR\\LUMNAXIS.DLL", DCPY_EXISTING));
    EXPECT_EQ("new", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
    // Cleared first, so the value checked below has to come from the failed open.
    errno = 0;
    EXPECT_EQ(nullptr, OsFileOpen("C:\\LUMENAR\\M.LOG", "a"));
    EXPECT_EQ(ENOSPC, errno);
    // One copy was failed by its rule and one passed on; both count.
    EXPECT_EQ(2, faults.Calls(Os2Call::DosCopy));
    EXPECT_EQ(1, faults.Calls(Os2Call::DosReplaceModule));
  }
  // Gone with its scope: the real host again.
  EXPECT_EQ(NO_ERROR, DosCopy("C:\\WORK\\LUMNJADE.DLL",
                              "C:\\LUMENAR\\LUMNJADE.DLL", DCPY_EXISTING));
}

TEST(FaultHost, ReportsChosenFreeSpaceAndDateTime) {
  FaultHost faults;
  faults.FSInfoFree(3, 5242880);
  // One byte more than the figure before it, and odd, so a record rounded to larger sectors would
  // not give it back.
  faults.FSInfoFree(4, 5242881);
  faults.Fail(Os2Call::DosQueryFSInfo, "E:", ERROR_NOT_READY);
  EXPECT_EQ(5242880.0, FreeBytesOf(3));
  EXPECT_EQ(5242881.0, FreeBytesOf(4));
  FSALLOCATE record;
  // The rule names the drive as text, so number 5 is matched as "E:".
  EXPECT_EQ(ERROR_NOT_READY, DosQueryFSInfo(5, FSIL_ALLOC, &record, 20));
  // A path's query tells its drive's figure; its own rules fail it.
  faults.Fail(Os2Call::OsQueryPathFSInfo, "F:\\LUMENAR", ERROR_PATH_NOT_FOUND);
  // The lower-case letter still finds the figure set for drive 4.
  ASSERT_EQ(NO_ERROR, OsQueryPathFSInfo("d:\\LUMENAR", FSIL_ALLOC, &record, 20));
  EXPECT_EQ(5242881.0, double(record.cSectorUnit) * double(record.cUnitAvail) *
                           double(record.cbSector));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND,
            OsQueryPathFSInfo("F:\\LUMENAR", FSIL_ALLOC, &record, 20));

  DATETIME chosen{};
  chosen.day = 2;
  chosen.month = 7;
  chosen.year = 2004;
  chosen.hours = 13;
  chosen.minutes = 45;
  chosen.seconds = 9;
  chosen.hundredths = 6;
  faults.SetDateTime(chosen);
  DATETIME dt{};
  ASSERT_EQ(NO_ERROR, DosGetDateTime(&dt));
  EXPECT_EQ(2004, dt.year);
  EXPECT_EQ(6, dt.hundredths);
}

// Every call can be failed, those on no path too; a failed call does not
// reach the host, so the lock that a failed OsUnlockDirectory names stays
// held until it is given back for real.
TEST(FaultHost, FailsTheCallsOnNoPath) {
  TestDrive drive;
  drive.MakeDir("Lumenar");
  ULONG lock = 0;
  // Taken before the FaultHost exists, so it is a real lock of the host underneath.
  ASSERT_EQ(NO_ERROR, OsLockDirectory("C:\\LUMENAR", &lock));
  {
    FaultHost faults;
    const APIRET kResult = 1234;
    for (Os2Call call :
         {Os2Call::DosQueryResourceSize, Os2Call::DosGetResource,
          Os2Call::DosFreeResource, Os2Call::OsFlushFilesData,
          Os2Call::OsUnlockDirectory}) {
      // The empty pattern matches the empty path that these calls are checked with.
      faults.Fail(call, "", kResult);
    }
    ULONG size = 0;
    PVOID data = nullptr;
    PCSZ files[] = {"C:\\LUMENAR"};
    ULONG failed = 0;
    EXPECT_EQ(kResult, DosQueryResourceSize(1, 256, 1000, &size));
    EXPECT_EQ(kResult, DosGetResource(1, 256, 1000, &data));
    // The call is failed before it reaches the host, so the address of a local variable will do.
    EXPECT_EQ(kResult, DosFreeResource(&size));
    // The rule is on the group call itself, so it fails as a whole before its files are looked at
    // one by one.
    EXPECT_EQ(kResult, OsFlushFilesData(files, 1, &failed));
    EXPECT_EQ(kResult, OsUnlockDirectory(lock));
    EXPECT_EQ(1, faults.Calls(Os2Call::OsUnlockDirectory));
  }
  // Succeeds only if the lock is still held; one already given back would be ERROR_INVALID_HANDLE.
  EXPECT_EQ(NO_ERROR, OsUnlockDirectory(lock));
}

// A '*' also runs across backslashes, as the nested DLL path shows. A name that merely ends in the
// wanted one is refused because the backslash belongs to the pattern. In the last case '?' uses up
// the colon, and the next ':' then meets a backslash.
TEST(FaultHost, PatternMatching) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"", "anything", true},
      {"*", "", true},
      {"C:\\*.DLL", "c:\\lumenar\\lumnjade.dll", true},
      {"C:\\*.DLL", "C:\\LUMENAR\\LUMNJADE.PAT", false},
      {"*\\LUMNJADE.DLL", "C:\\LUMENAR\\XLUMNJADE.DLL", false},
      {"?:\\A", "D:\\A", true},
      {"?:\\A", ":\\A", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, MatchesPathPattern(c.pattern, c.path))
        << c.pattern << " " << c.path;
  }
}

// Writing more than the room left: the bytes that fit reach the file, the
// rest fails with ENOSPC at the write, the flush or the close; the room is
// shared by every matching file, and other paths keep theirs.
TEST(FaultHost, FilesRunOutOfSpaceAfterTheirRoom) {
  TestDrive drive;
  drive.MakeDir("Work");
  FaultHost faults;
  // A.PAT takes 700 of the 1000 bytes, which leaves 300 for B.PAT. OTHER.PAT lies outside the
  // pattern and is written in full.
  faults.FullAfter("C:\\WORK\\*", 1000);
  const std::string bytes(700, 'x');
  for (const char* name : {"C:\\WORK\\A.PAT", "C:\\WORK\\B.PAT", "C:\\OTHER.PAT"}) {
    SCOPED_TRACE(name);
    std::FILE* f = OsFileOpen(name, "wb");
    ASSERT_NE(nullptr, f);
    errno = 0;
    bool failed = std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size();
    // The earlier result stands on the right of ||, so the flush, and likewise the close below,
    // runs even after a failure. The stream may buffer the 700 bytes, in which case the write
    // succeeds and the shortage shows only here.
    failed = std::fflush(f) != 0 || failed;
    failed = std::fclose(f) != 0 || failed;
    const bool full = std::string(name) == "C:\\WORK\\B.PAT";
    EXPECT_EQ(full, failed);
    if (full) {
      // Read after the close, so the error has to survive up to the last step.
      EXPECT_EQ(ENOSPC, errno);
    }
  }
  EXPECT_EQ(700u, drive.ReadFile("Work/A.PAT").size());
  // The write that crossed the limit was cut short and not dropped, so the part that fitted is in
  // the file.
  EXPECT_EQ(300u, drive.ReadFile("Work/B.PAT").size());
  EXPECT_EQ(700u, drive.ReadFile("OTHER.PAT").size());
}

}  // namespace
