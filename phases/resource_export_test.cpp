#include "phases/resource_export.h"

#include <string>

#include "tests/support/fault_host.h"
#include "tests/product/file_rows.h"
#include "tests/product/messages.h"
#include "tests/product/phase_fixture.h"

namespace {

using ExportResourceTest = PhaseTest;

// The same file under two names: the path the product opens, and the one the fixture's helpers
// take.
const char kPatchPath[] = "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNAXIS.PAT";
const char kPatchFile[] = "LUMENAR/" MENDRO_LEVEL_NAME "/PATCHED/LUMNAXIS.PAT";

TEST_F(ExportResourceTest, WritesTheResourceByteForByte) {
  std::string bytes("TVX\0\r\n\x1A\xFF binary", 16);
  SetTestResource(1000, bytes);
  WriteFile(kPatchFile, std::string(100, 'x'));  // longer, replaced whole
  int absent = 7;
  StdoutCapture out;
  EXPECT_EQ(ExportResource(run.payload, 1000, kPatchPath, &absent), 1);
  EXPECT_EQ(out.Stop(), "");
  EXPECT_EQ(absent, 0);
  EXPECT_EQ(ReadFile(kPatchFile), bytes);
  EXPECT_EQ(HeldTestResources(), 0);
}

TEST_F(ExportResourceTest, EmptyResourceGivesEmptyFile) {
  SetTestResource(10000, "");
  int absent = 7;
  EXPECT_EQ(ExportResource(run.payload, 10000, kPatchPath, &absent), 1);
  EXPECT_EQ(absent, 0);
  EXPECT_TRUE(Exists(kPatchFile));
  EXPECT_EQ(ReadFile(kPatchFile), "");
  EXPECT_EQ(HeldTestResources(), 0);
}

TEST_F(ExportResourceTest, AbsentResourceIsReportedOnlyThroughTheFlag) {
  const int spare = SpareRow();
  if (spare < 0) GTEST_SKIP() << "the payload has a patch for every row";
  int absent = 0;
  StdoutCapture out;
  EXPECT_EQ(ExportResource(run.payload, kFileRows[spare].resourceId, kPatchPath,
                           &absent),
            0);
  EXPECT_EQ(out.Stop(), "");
  EXPECT_EQ(absent, 1);
  EXPECT_FALSE(Exists(kPatchFile));
}

TEST_F(ExportResourceTest, UnloadableResource) {
  SetUnloadableTestResource(1005, 64);
  int absent = 7;
  StdoutCapture out;
  EXPECT_EQ(ExportResource(run.payload, 1005, kPatchPath, &absent), 0);
  EXPECT_EQ(out.Stop(), Text(MSG_RESOURCE_NOT_LOADED, 1005L));
  EXPECT_EQ(absent, 0);
  EXPECT_FALSE(Exists(kPatchFile));
  EXPECT_EQ(HeldTestResources(), 0);
}

TEST_F(ExportResourceTest, FileThatCannotBeOpened) {
  SetTestResource(1000, "patch");
  WriteFile(kPatchFile, "kept");
  MakeReadOnly(kPatchFile);
  int absent = 7;
  StdoutCapture out;
  EXPECT_EQ(ExportResource(run.payload, 1000, kPatchPath, &absent), 0);
  EXPECT_EQ(out.Stop(), Text(MSG_CANNOT_OPEN, kPatchPath));
  EXPECT_EQ(absent, 0);
  EXPECT_EQ(ReadFile(kPatchFile), "kept");
  EXPECT_EQ(HeldTestResources(), 0);

  // A missing directory fails the same way.
  StdoutCapture again;
  EXPECT_EQ(ExportResource(run.payload, 1000, "C:\\NOWHERE\\LUMNAXIS.PAT", &absent), 0);
  EXPECT_EQ(again.Stop(), Text(MSG_CANNOT_OPEN, "C:\\NOWHERE\\LUMNAXIS.PAT"));
  EXPECT_EQ(HeldTestResources(), 0);
}

TEST_F(ExportResourceTest, FullDiskLeavesNoCutFile) {
  // Too large to fit: the write fails. Then, with the disk already full, a
  // small resource that only the close can fail to store.
  for (size_t size : {size_t(256 * 1024), size_t(100)}) {
    FaultHost disk;
    disk.FullAfter("*\\PATCHED\\*", size == 100 ? 0 : 16 * 1024);
    SetTestResource(1000, std::string(size, 'p'));
    int absent = 7;
    StdoutCapture out;
    EXPECT_EQ(ExportResource(run.payload, 1000, kPatchPath, &absent), 0) << size;
    EXPECT_EQ(out.Stop(), Text(MSG_CANNOT_WRITE, kPatchPath) + DiskFullText(MSG_RERUN_UPDATE));
    EXPECT_EQ(absent, 0);
    EXPECT_FALSE(Exists(kPatchFile)) << size;
    EXPECT_EQ(HeldTestResources(), 0);
  }
}

}  // namespace
