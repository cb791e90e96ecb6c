/*
 * Tests the free-space arithmetic alone, then the drive and path queries that feed it from
 * statvfs. FreeBytes turns a record back into one figure, so most checks do not depend on how the
 * record splits it. The mounted tests put a small tmpfs over a directory, take their expected
 * figures from statvfs directly, and skip where the mount is refused. What is to be measured is
 * created after the mount.
 */
#include "os/fs_info.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "os/os2.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_drive.h"
#include "tests/support/tmpfs_mount.h"

namespace {

// Free bytes as the free-space check forms them.
double FreeBytes(const FSALLOCATE& record) {
  // Multiplied as doubles because the product can outgrow 32 bits: 8 * 2^28 * 512 is 2^40.
  return double(record.cSectorUnit) * double(record.cUnitAvail) *
         double(record.cbSector);
}

TEST(DescribeFreeSpace, ExactWheneverTheFieldsAllow) {
  // 5242880 bytes are 10240 sectors, told as 1280 units of 8. 5242881 leaves 1 over when divided
  // by 512, so sector and unit size both drop to 1.
  struct Case {
    uint64_t bytes;
    ULONG sectorsPerUnit;
    double told;
  } cases[] = {
      {0, 8, 0},
      {5242880, 8, 5242880},
      {5242881, 8, 5242881},  // not whole sectors: 1-byte sectors
      {5242880 + 512, 8, 5242880 + 512},  // not whole units: 1 sector each
      {1ull << 40, 8, double(1ull << 40)},
      {(1ull << 42) + 4096, 8, double((1ull << 42) + 4096)},
  };
  for (const Case& c : cases) {
    FSALLOCATE record = DescribeFreeSpace(c.bytes, c.bytes * 2, c.sectorsPerUnit);
    EXPECT_EQ(c.told, FreeBytes(record)) << c.bytes;
  }
  // Larger than the fields can tell: rounded down, never wrapped.
  FSALLOCATE huge = DescribeFreeSpace(~0ull, ~0ull, 8);
  // ~0ull is no multiple of 512, so sectors are 1 byte. The unit stops doubling at 2^31 with the
  // count still too large, which saturates and tells about 9.2e18.
  EXPECT_GT(FreeBytes(huge), 1e18);
  EXPECT_LE(FreeBytes(huge), double(~0ull));
  EXPECT_EQ(0xFFFFFFFFu, huge.cUnit);
}

TEST(DosQueryFSInfo, DriveErrors) {
  FSALLOCATE record;
  ScopedEnv driveQ("OS2_DRIVE_Q", nullptr);
  EXPECT_EQ(ERROR_INVALID_DRIVE,
            DosQueryFSInfo(17, FSIL_ALLOC, &record, sizeof record));
  // Drive 17 is Q. Mapped to a missing directory, it is not ready rather than invalid.
  setenv("OS2_DRIVE_Q", "/nonexistent/mendro-drive", 1);
  EXPECT_EQ(ERROR_NOT_READY,
            DosQueryFSInfo(17, FSIL_ALLOC, &record, sizeof record));
  unsetenv("OS2_DRIVE_Q");
  EXPECT_EQ(ERROR_INVALID_DRIVE,
            DosQueryFSInfo(0, FSIL_ALLOC, &record, sizeof record));
  EXPECT_EQ(ERROR_INVALID_DRIVE,
            DosQueryFSInfo(27, FSIL_ALLOC, &record, sizeof record));
  EXPECT_EQ(NO_ERROR, DosError(FERR_DISABLEHARDERR));
  EXPECT_EQ(NO_ERROR, DosError(FERR_ENABLEHARDERR));
}

TEST(MountedDosQueryFSInfo, SmallTmpfsReportsItsFreeBytes) {
  TestDrive drive;
  TmpfsMount tmpfs(drive.root(), 1024 * 1024);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  // The 5 bytes past 300 KiB take up a further block, which makes the strict bound below hold.
  drive.WriteFile("fill.dat", std::string(300 * 1024 + 5, 'f'));
  struct statvfs vfs;
  ASSERT_EQ(0, statvfs(drive.root().c_str(), &vfs));
  FSALLOCATE record;
  ASSERT_EQ(NO_ERROR, DosQueryFSInfo(3, FSIL_ALLOC, &record, 20));
  EXPECT_EQ(512, record.cbSector);
  EXPECT_EQ(double(vfs.f_bavail) * double(vfs.f_frsize), FreeBytes(record));
  EXPECT_LT(FreeBytes(record), 1024.0 * 1024 - 300 * 1024);
  EXPECT_EQ(double(vfs.f_blocks) * double(vfs.f_frsize),
            double(record.cSectorUnit) * record.cUnit * record.cbSector);
}

// A directory inside a drive that is a file system of its own: the path's
// query measures that one, the drive's query the root's.
TEST(MountedOsQueryPathFSInfo, MeasuresTheFileSystemThatHoldsThePath) {
  TestDrive drive;
  drive.MakeDir("Lumenar");
  TmpfsMount tmpfs(drive.Host("Lumenar"), 1024 * 1024);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  // Made before the mount, Sub would be hidden beneath it.
  drive.MakeDir("Lumenar/Sub");
  struct statvfs inner;
  ASSERT_EQ(0, statvfs(drive.Host("Lumenar").c_str(), &inner));
  FSALLOCATE record;
  for (const char* path : {"C:\\LUMENAR", "c:\\lumenar\\SUB"}) {
    ASSERT_EQ(NO_ERROR, OsQueryPathFSInfo(path, FSIL_ALLOC, &record, 20)) << path;
    EXPECT_EQ(double(inner.f_bavail) * double(inner.f_frsize), FreeBytes(record))
        << path;
  }
  // The root's file system is shared with others and its figure moves:
  // it is enough that it is not the 1 MiB one.
  ASSERT_EQ(NO_ERROR, OsQueryPathFSInfo("C:", FSIL_ALLOC, &record, 20));
  EXPECT_GT(FreeBytes(record), 1024.0 * 1024);
  ASSERT_EQ(NO_ERROR, DosQueryFSInfo(3, FSIL_ALLOC, &record, 20));
  EXPECT_GT(FreeBytes(record), 1024.0 * 1024);
}

TEST(OsQueryPathFSInfo, Errors) {
  TestDrive drive;
  drive.MakeDir("LUMENAR");
  FSALLOCATE record;
  ScopedEnv unmapped("OS2_DRIVE_Q", nullptr);
  EXPECT_EQ(ERROR_INVALID_DRIVE,
            OsQueryPathFSInfo("Q:\\LUMENAR", FSIL_ALLOC, &record, 20));
  // A host path carries no drive letter, so it resolves to no drive.
  EXPECT_EQ(ERROR_INVALID_DRIVE,
            OsQueryPathFSInfo(drive.root().c_str(), FSIL_ALLOC, &record, 20));
  // Here only the last name is missing; in the next case its parent is too.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            OsQueryPathFSInfo("C:\\ELSEWHERE", FSIL_ALLOC, &record, 20));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND,
            OsQueryPathFSInfo("C:\\NO\\WHERE", FSIL_ALLOC, &record, 20));
  EXPECT_EQ(ERROR_INVALID_LEVEL,
            OsQueryPathFSInfo("C:\\LUMENAR", 2, &record, 20));
  // The size is checked last, so the path must exist to reach this error.
  EXPECT_EQ(ERROR_BUFFER_OVERFLOW,
            OsQueryPathFSInfo("C:\\LUMENAR", FSIL_ALLOC, &record, 17));
  EXPECT_EQ(NO_ERROR, OsQueryPathFSInfo("c:\\lumenar", FSIL_ALLOC, &record, 20));
}

}  // namespace
