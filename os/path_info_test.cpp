/*
 * Checks how DosQueryPathInfo and DosSetPathInfo translate between OS/2 file information and a
 * real host file. Each test builds its own TestDrive, works on its files mainly through C: paths,
 * and compares the result with what stat, statx and getxattr report for the same file. Read-only
 * is expected in the mode bits, while hidden, system and archived are expected in the
 * user.DOSATTRIB extended attribute, so the attribute tests look at both places. Changes follow
 * one pattern: query, edit the returned FILESTATUS3, write the whole structure back, dates
 * included.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "os/attributes.h"
#include "os/file_times.h"
#include "os/os2.h"
#include "tests/support/test_drive.h"

namespace {

// Uses EXPECT because a fatal ASSERT can only stand in a function returning void. The full
// timespec is returned so that callers can compare nanoseconds too.
struct timespec StatTime(const std::string& path, bool modification) {
  struct stat st;
  EXPECT_EQ(0, stat(path.c_str(), &st));
  return modification ? st.st_mtim : st.st_atim;
}

// The access time is set one hour before the write time, so a mix-up of the two shows up in a
// test. A failed ASSERT leaves only this helper; the calling test goes on.
void SetHostTimes(const std::string& path, time_t seconds, long nanoseconds) {
  // utimensat takes the access time first, then the modification time.
  struct timespec times[2] = {{seconds - 3600, nanoseconds},
                              {seconds, nanoseconds}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

bool SameInstant(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Gives an empty string when the attribute is missing, empty, or longer than the 64-byte buffer.
// The length comes from getxattr, so bytes after an embedded NUL are kept.
std::string DosAttribOf(const std::string& path) {
  char value[64] = {};
  ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
  return n < 0 ? std::string() : std::string(value, size_t(n));
}

// Zeroing first keeps values of an earlier query from satisfying a later check, since tests reuse
// one structure.
APIRET Query(const std::string& path, FILESTATUS3* info) {
  std::memset(info, 0, sizeof *info);
  return DosQueryPathInfo(path.c_str(), FIL_STANDARD, info, sizeof *info);
}

TEST(QueryPathInfo, FileDirectoryAndMissing) {
  TestDrive drive;
  drive.WriteFile("Lumenar/lumnaxis.dll", std::string(1234, 'a'));
  // 2004-07-02 13:45:09 local time: an odd second, told as 13:45:08.
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, whereas FDATE counts years from 1980 and months
  // from 1: 104 and 6 here become 24 and 7 below.
  tm.tm_year = 104;
  tm.tm_mon = 6;
  tm.tm_mday = 2;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 9;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  SetHostTimes(drive.Host("Lumenar/lumnaxis.dll"), std::mktime(&tm), 5);

  FILESTATUS3 info;
  // The file was written in mixed case, so this also proves that lookup ignores case.
  ASSERT_EQ(NO_ERROR, Query("C:\\LUMENAR\\LUMNAXIS.DLL", &info));
  EXPECT_EQ(1234u, info.cbFile);
  EXPECT_EQ(FILE_NORMAL, info.attrFile);
  EXPECT_EQ(24, info.fdateLastWrite.year);
  EXPECT_EQ(7, info.fdateLastWrite.month);
  EXPECT_EQ(2, info.fdateLastWrite.day);
  EXPECT_EQ(13, info.ftimeLastWrite.hours);
  EXPECT_EQ(45, info.ftimeLastWrite.minutes);
  // Seconds are stored in units of two and rounded down: 9 / 2 gives 4, which reads back as 8.
  EXPECT_EQ(4, info.ftimeLastWrite.twosecs);
  EXPECT_EQ(12, info.ftimeLastAccess.hours);

  ASSERT_EQ(NO_ERROR, Query("C:\\lumenar", &info));
  EXPECT_EQ(FILE_DIRECTORY, info.attrFile);
  // A bare drive letter without a backslash has to answer as a directory too.
  ASSERT_EQ(NO_ERROR, Query("C:", &info));
  EXPECT_EQ(FILE_DIRECTORY, info.attrFile);

  // The error tells which part is missing: the last name gives file not found, a directory before
  // it gives path not found.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query("C:\\LUMENAR\\MISSING.DLL", &info));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, Query("C:\\MISSING\\LUMNAXIS.DLL", &info));
  EXPECT_EQ(ERROR_INVALID_LEVEL,
            DosQueryPathInfo("C:\\LUMENAR", 2, &info, sizeof info));
  // 20 bytes cannot hold a whole FILESTATUS3, so the call must refuse the buffer.
  EXPECT_EQ(ERROR_BUFFER_OVERFLOW,
            DosQueryPathInfo("C:\\LUMENAR", FIL_STANDARD, &info, 20));
}

// The creation date is the file's birth time where the file system keeps
// one, else its last-write date; by drive path and by host path alike.
TEST(QueryPathInfo, CreationDateIsTheBirthTime) {
  TestDrive drive;
  drive.WriteFile("Lumenar/born.dll", "new");
  const std::string host = drive.Host("Lumenar/born.dll");
  // utimensat cannot change a birth time, so the write date lands in 2001 while the birth time
  // stays at the moment of creation.
  SetHostTimes(host, 1000000000, 0);  // written long before it was made
  struct statx sx;
  ASSERT_EQ(0, statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &sx));
  // statx succeeds even where no birth time is kept; only the returned mask tells whether
  // stx_btime holds a value.
  const bool kept = (sx.stx_mask & STATX_BTIME) != 0;
  FDATE date;
  FTIME time;
  EncodeFileTime(kept ? std::time_t(sx.stx_btime.tv_sec) : 1000000000, &date,
                 &time);
  for (const std::string& path : {std::string("C:\\LUMENAR\\BORN.DLL"), host}) {
    SCOPED_TRACE(path);
    FILESTATUS3 info;
    ASSERT_EQ(NO_ERROR, Query(path, &info));
    EXPECT_TRUE(SameFileTime(date, time, info.fdateCreation,
                             info.ftimeCreation));
    // With a birth time the two dates must differ, by years here; without one, creation falls back
    // to the write date and they must be equal.
    EXPECT_EQ(kept, !SameFileTime(info.fdateLastWrite, info.ftimeLastWrite,
                                  info.fdateCreation, info.ftimeCreation));
  }
}

TEST(Attributes, RoundTripThroughModeBitsAndExtendedAttribute) {
  TestDrive drive;
  drive.WriteFile("f.dat", "data");
  std::string host = drive.Host("f.dat");
  // An odd second with nanoseconds does not survive FTIME's two-second units, so a write-back that
  // restamped the file from the queried dates would be caught at the end.
  SetHostTimes(host, 1100000001, 123456789);
  struct timespec mtime = StatTime(host, true);
  struct timespec atime = StatTime(host, false);

  FILESTATUS3 info;
  ASSERT_EQ(NO_ERROR, Query("C:\\F.DAT", &info));
  info.attrFile = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
  ASSERT_EQ(NO_ERROR, DosSetPathInfo("C:\\F.DAT", FIL_STANDARD, &info,
                                     sizeof info, 0));
  struct stat st;
  ASSERT_EQ(0, stat(host.c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 0222) << "read-only clears every write bit";
  // 0x26 is hidden 0x02, system 0x04 and archived 0x20. Read-only, 0x01, is left out because the
  // mode bits carry it.
  EXPECT_EQ("0x26", DosAttribOf(host));
  ASSERT_EQ(NO_ERROR, Query("C:\\F.DAT", &info));
  EXPECT_EQ(FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED,
            info.attrFile);

  // What the file-attribute clearing of the update does: read, clear bits
  // 0..2, write back; the archive bit and the time stamps stay.
  info.attrFile &= ~(FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM);
  ASSERT_EQ(NO_ERROR, DosSetPathInfo("C:\\F.DAT", FIL_STANDARD, &info,
                                     sizeof info, 0));
  ASSERT_EQ(0, stat(host.c_str(), &st));
  EXPECT_NE(0u, st.st_mode & S_IWUSR);
  EXPECT_EQ("0x20", DosAttribOf(host));
  ASSERT_EQ(NO_ERROR, Query("C:\\F.DAT", &info));
  EXPECT_EQ(FILE_ARCHIVED, info.attrFile);
  // Both writes passed back the dates just as Query gave them. Unchanged dates must leave the host
  // stamps untouched to the nanosecond.
  EXPECT_TRUE(SameInstant(mtime, StatTime(host, true)));
  EXPECT_TRUE(SameInstant(atime, StatTime(host, false)));

  info.attrFile = FILE_NORMAL;
  ASSERT_EQ(NO_ERROR, DosSetPathInfo("C:\\F.DAT", FIL_STANDARD, &info,
                                     sizeof info, 0));
  EXPECT_EQ("", DosAttribOf(host)) << "no bits, no attribute left behind";
}

// Writing user.DOSATTRIB takes write permission, which only root goes
// without: the owner of a file sets and clears every attribute, read-only
// together with the others, and copies a read-only archived file. As root
// the calls run in a child that has dropped to an unprivileged user owning
// the drive; the child's exit status names the first call that failed.
TEST(Attributes, OwnerWithoutPrivilegesSetsEveryAttribute) {
  TestDrive drive;
  drive.WriteFile("f.dat", "data");
  // The child reports through its exit status alone, because gtest failures recorded there would
  // not reach the parent.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0) {
      const struct passwd* user = getpwnam("dev");
      if (user == nullptr) user = getpwnam("nobody");
      if (user == nullptr) _exit(99);
      // Order matters: ownership is handed over and the groups are dropped while still root, since
      // after setuid the process may do neither. The drive's root is included so the user can
      // create G.DAT there.
      if (chmod(drive.root().c_str(), 0755) != 0 ||
          chown(drive.root().c_str(), user->pw_uid, user->pw_gid) != 0 ||
          chown(drive.Host("f.dat").c_str(), user->pw_uid, user->pw_gid) != 0 ||
          setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 ||
          setuid(user->pw_uid) != 0)
        _exit(98);
    }
    // The second step is the hard one: hidden must go, changing the stored value from 0x22 to
    // 0x20, while the file already has no write bits. The last step leaves it read-only for the
    // copy.
    const ULONG steps[] = {
        FILE_READONLY | FILE_HIDDEN | FILE_ARCHIVED,  // write bits go
        FILE_READONLY | FILE_ARCHIVED,                // stays read-only
        FILE_ARCHIVED,                                // write bit comes back
        FILE_READONLY | FILE_ARCHIVED,
    };
    // Counts from 1 because status 0 means success; steps 1 to 4 are the attribute sets and 5 is
    // the copy.
    int step = 0;
    for (ULONG attributes : steps) {
      ++step;
      FILESTATUS3 info;
      if (Query("C:\\F.DAT", &info) != NO_ERROR) _exit(step);
      info.attrFile = attributes;
      if (DosSetPathInfo("C:\\F.DAT", FIL_STANDARD, &info, sizeof info, 0) !=
              NO_ERROR ||
          Query("C:\\F.DAT", &info) != NO_ERROR || info.attrFile != attributes)
        _exit(step);
    }
    FILESTATUS3 info;
    if (DosCopy("C:\\F.DAT", "C:\\G.DAT", DCPY_EXISTING) != NO_ERROR ||
        Query("C:\\G.DAT", &info) != NO_ERROR ||
        info.attrFile != (FILE_READONLY | FILE_ARCHIVED))
      _exit(step + 1);
    // _exit skips destructors, so the child does not run TestDrive's on the drive that the parent
    // still needs.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  // Checked before the expectation below, which would otherwise report the missing user as a
  // failure.
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "no unprivileged user";
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the call that failed, counted from 1";
  EXPECT_EQ("data", drive.ReadFile("G.DAT"));
}

TEST(Attributes, WrittenDatesMoveTheStamps) {
  TestDrive drive;
  drive.WriteFile("f.dat", "data");
  FILESTATUS3 info;
  ASSERT_EQ(NO_ERROR, Query("C:\\F.DAT", &info));
  // Years count from 1980, so 30 is 2010. Unlike the round trip above, this date differs from the
  // queried one and must therefore be written to the file.
  info.fdateLastWrite.year = 30;  // 2010-03-04 05:06:08
  info.fdateLastWrite.month = 3;
  info.fdateLastWrite.day = 4;
  info.ftimeLastWrite.hours = 5;
  info.ftimeLastWrite.minutes = 6;
  info.ftimeLastWrite.twosecs = 4;
  ASSERT_EQ(NO_ERROR, DosSetPathInfo("C:\\F.DAT", FIL_STANDARD, &info,
                                     sizeof info, 0));
  std::tm tm{};
  tm.tm_year = 110;
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 5;
  tm.tm_min = 6;
  tm.tm_sec = 8;
  tm.tm_isdst = -1;
  EXPECT_EQ(std::mktime(&tm), StatTime(drive.Host("f.dat"), true).tv_sec);
}

TEST(Attributes, DosAttribValuesOfOtherWriters) {
  struct Case {
    std::string value;
    ULONG bits;
  };
  // The 0x01 in 0x27 is dropped, as read-only comes from the mode. In the binary case the text
  // ends at the NUL, and the length 7 covers the four characters, the NUL and two more bytes.
  const Case cases[] = {
      {"0x20", FILE_ARCHIVED},
      {"0x27", FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED},  // read-only: mode
      {std::string("0x22\0\x03\x00\x11", 7), FILE_HIDDEN | FILE_ARCHIVED},
      {"0X4", FILE_SYSTEM},
      {"2", FILE_HIDDEN},
      {"0x10", 0},  // the directory bit comes from the file itself
      {"junk", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.bits, ParseDosAttrib(c.value.data(), c.value.size()))
        << c.value;
  }
  TestDrive drive;
  drive.WriteFile("s.dat", "x");
  // The explicit length of 11 is needed: built from the literal alone, the string would stop at
  // the NUL after 0x22.
  std::string value("0x22\0binary", 11);
  ASSERT_EQ(0, setxattr(drive.Host("s.dat").c_str(), "user.DOSATTRIB",
                        value.data(), value.size(), 0));
  FILESTATUS3 info;
  ASSERT_EQ(NO_ERROR, Query("C:\\S.DAT", &info));
  // The same parsing reached through a query: 0x22 gives hidden and archived, and the writable
  // mode adds no read-only.
  EXPECT_EQ(FILE_HIDDEN | FILE_ARCHIVED, info.attrFile);
}

}  // namespace
