/*
 * Checks that nested ScopedOs2Host scopes redirect DosError to the innermost host and restore the
 * earlier one as each scope ends.
 */
#include "os/host_seam.h"

#include <gtest/gtest.h>

namespace {

// Answers DosError with its own mark, so a test sees which host a call
// reached.
class MarkedHost : public Os2HostWrapper {
 public:
  explicit MarkedHost(APIRET mark)
      : Os2HostWrapper(RealOs2Host()), mark_(mark) {}
  APIRET DosError(ULONG) override { return mark_; }

 private:
  APIRET mark_;
};

TEST(ScopedOs2Host, InstallsForItsScopeAndPutsThePreviousBack) {
  // Declared outside both scopes because ScopedOs2Host only keeps pointers.
  MarkedHost outer(71), inner(72);
  Os2Host* before = CurrentOs2Host();
  {
    ScopedOs2Host first(&outer);
    EXPECT_EQ(before, first.previous());
    EXPECT_EQ(71u, DosError(FERR_DISABLEHARDERR));
    {
      ScopedOs2Host second(&inner);
      EXPECT_EQ(&outer, second.previous());
      EXPECT_EQ(72u, DosError(FERR_DISABLEHARDERR));
    }
    EXPECT_EQ(&outer, CurrentOs2Host());
    EXPECT_EQ(71u, DosError(FERR_DISABLEHARDERR));
  }
  EXPECT_EQ(before, CurrentOs2Host());
  // NO_ERROR differs from 71 and 72, so neither marked host can have answered.
  EXPECT_EQ(NO_ERROR, DosError(FERR_DISABLEHARDERR));
}

}  // namespace
