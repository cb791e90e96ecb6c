// The resource calls in this (unbound) process. Bound executables are
// covered by tools/rcbind_test.cpp, which binds copies of a probe program.
#include <gtest/gtest.h>

#include "os/os2.h"
#include "os/own_module.h"

namespace {

// The anchor of this test program is blank, so the lookup ends as absent before any entry is
// compared, whatever the id.
TEST(ResourcesTest, UnboundExecutableHasNoResources) {
  for (ULONG id : {0u, 1000u, 10005u}) {
    ULONG size = 77;
    EXPECT_EQ(ERROR_RESOURCE_NOT_FOUND,
              DosQueryResourceSize(OS2_EXE_MODULE, 256, id, &size));
    EXPECT_EQ(77u, size) << "a failed query leaves the size alone";
    // Starts non-null to show that DosGetResource clears its output before looking anything up,
    // unlike the size above.
    PVOID data = &size;
    EXPECT_EQ(ERROR_RESOURCE_NOT_FOUND,
              DosGetResource(OS2_EXE_MODULE, 256, id, &data));
    EXPECT_EQ(nullptr, data);
  }
}

TEST(ResourcesTest, OnlyTheOwnModuleHasResources) {
  // Module 0 gets no special treatment: both calls accept OS2_EXE_MODULE alone.
  for (HMODULE other : {HMODULE(0), HMODULE(OS2_EXE_MODULE + 1)}) {
    ULONG size = 0;
    EXPECT_EQ(ERROR_RESOURCE_NOT_FOUND,
              DosQueryResourceSize(other, 256, 1000, &size));
    PVOID data = nullptr;
    EXPECT_EQ(ERROR_RESOURCE_NOT_FOUND, DosGetResource(other, 256, 1000, &data));
  }
}

TEST(ResourcesTest, RefusesMissingOutputsAndForeignAddresses) {
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            DosQueryResourceSize(OS2_EXE_MODULE, 256, 1000, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            DosGetResource(OS2_EXE_MODULE, 256, 1000, nullptr));
  int local = 0;
  // Only addresses recorded by DosGetResource are freed, so a stack address never reaches free.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DosFreeResource(&local));
  // Null is refused as well, where plain free would accept it.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DosFreeResource(nullptr));
}

}  // namespace
