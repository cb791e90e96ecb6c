// The free-space rule at its exact limits, through a host that reports
// chosen figures, and on the real host for drives that cannot be queried.
#include "update/discovery.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "os/host_seam.h"
#include "tests/support/scoped_env.h"

namespace {

// Reports the figures on every path and records the path asked about.
class FixedSpaceHost : public Os2HostWrapper {
 public:
  FixedSpaceHost(ULONG sectorsPerUnit, ULONG units, USHORT bytesPerSector)
      : Os2HostWrapper(RealOs2Host()),
        sectorsPerUnit_(sectorsPerUnit),
        units_(units),
        bytesPerSector_(bytesPerSector) {}
  APIRET OsQueryPathFSInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cb) override {
    askedPath = path;
    if (level != FSIL_ALLOC || cb < sizeof(FSALLOCATE)) return ERROR_INVALID_PARAMETER;
    FSALLOCATE* a = static_cast<FSALLOCATE*>(buffer);
    a->cSectorUnit = sectorsPerUnit_;
    a->cUnitAvail = units_;
    a->cUnit = units_;
    a->cbSector = bytesPerSector_;
    return NO_ERROR;
  }
  std::string askedPath;

 private:
  ULONG sectorsPerUnit_, units_;
  USHORT bytesPerSector_;
};


struct Space {
  ULONG sectorsPerUnit, units;
  USHORT bytesPerSector;
  int enough;
};

class FreeSpaceRuleTest : public ::testing::TestWithParam<Space> {};

TEST_P(FreeSpaceRuleTest, NeedsStrictlyMoreThanFiveMebibytes) {
  const Space& s = GetParam();
  FixedSpaceHost host(s.sectorsPerUnit, s.units, s.bytesPerSector);
  ScopedOs2Host installed(&host);
  EXPECT_EQ(HasEnoughFreeSpace("c:\\LUMENAR"), s.enough);
  // Measured where the backup and work files go: the installation
  // directory's own file system, not the drive root's.
  EXPECT_EQ(host.askedPath, "c:\\LUMENAR");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FreeSpaceRuleTest,
    ::testing::Values(Space{1, 5242880, 1, 0}, Space{1, 5242881, 1, 1},
                      Space{8, 1280, 512, 0},  // 5,242,880 in 4 KiB units
                      // Far beyond 4 GiB: the product must not wrap around.
                      Space{64, 0xFFFFFFFFu, 512, 1}, Space{0, 0, 512, 0}));

TEST(FreeSpaceQueryTest, FailedQueryIsReportedWithItsDriveNumber) {
  struct Case {
    const char* path;
    const char* mapping;  // host directory for drive Q:, or none
    const char* message;
  } cases[] = {
      {"Q:\\LUMENAR", nullptr,
       "Error.  DosQueryFSInfo() returned error 15 for drive 17\n"},
      {"q:\\LUMENAR", "/nonexistent/mendro-drive",
       "Error.  DosQueryFSInfo() returned error 21 for drive 17\n"},
      {"\\\\SERVER\\LUMENAR", nullptr, ""},  // no drive letter: no query
  };
  for (const Case& c : cases) {
    ScopedEnv driveQ("OS2_DRIVE_Q", c.mapping);
    testing::internal::CaptureStdout();
    int enough = HasEnoughFreeSpace(c.path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.path;
    EXPECT_EQ(enough, 0) << c.path;
  }
}

// A host whose process information block names a module handle of its own
// choosing.
class OwnHandleHost : public Os2HostWrapper {
 public:
  explicit OwnHandleHost(HMODULE handle) : Os2HostWrapper(RealOs2Host()) {
    process_.pib_hmte = handle;
  }
  APIRET DosGetInfoBlocks(PTIB* tib, PPIB* pib) override {
    if (tib != nullptr) *tib = &thread_;
    if (pib != nullptr) *pib = &process_;
    return NO_ERROR;
  }

 private:
  TIB thread_{};
  PIB process_{};
};

// The handle is the one the process block gives, whatever its value.
TEST(OwnModuleTest, IsTheHandleTheProcessBlockNames) {
  OwnHandleHost host(4242);
  ScopedOs2Host installed(&host);
  EXPECT_EQ(OwnModuleHandle(), HMODULE(4242));
}

// On the real host the handle leads to the running executable: its
// module name is the file /proc/self/exe names.
TEST(OwnModuleTest, HandleNamesTheRunningExecutable) {
  char name[CCHMAXPATH] = {};
  ASSERT_EQ(DosQueryModuleName(OwnModuleHandle(), sizeof name, name),
            NO_ERROR);
  char self[CCHMAXPATH] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_STREQ(name, self);
}

}  // namespace
