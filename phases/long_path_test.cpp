#include <string>

#include "phases/file_table.h"
#include "phases/phases.h"
#include "tests/product/messages.h"
#include "tests/product/phase_fixture.h"

namespace {

using LongPathTest = PhaseTest;

// An installation directory of 259 characters: every path formed inside it
// is longer than 260 bytes, the work copies and patch files by 32.
TEST_F(LongPathTest, EveryPhaseWorksInTheLongestInstallationDirectory) {
  const std::string a(120, 'A'), b(120, 'B'), c(14, 'C');
  const std::string relative = a + "/" + b + "/" + c;
  const std::string installPath = "C:\\" + a + "\\" + b + "\\" + c;
  ASSERT_EQ(installPath.size(), 259u);
  const std::string backupPath = installPath + "\\" MENDRO_LEVEL_NAME;
  MakeDirectory(relative + "/" MENDRO_LEVEL_NAME "/PATCHED");

  KeepRows({0});  // the export drops the others: their ids are absent
  WriteFile(relative + "/LUMNAXIS.DLL", "old axis");
  SetTestResource(1000, MakeLiteralPatch("LUMNAXIS.DLL", "old axis", "new axis, longer"));
  for (const ManagedFile& row : ScriptTable)
    SetTestResource(row.resourceId, std::string("/* ") + row.fileName + " */");

  RunIn(installPath, backupPath);
  StdoutCapture out;
  EXPECT_EQ(ExportFilePatches(run), 1);
  EXPECT_EQ(CheckFileVersions(run), 1);
  EXPECT_EQ(BackUpCurrentFiles(run), 1);
  EXPECT_EQ(PatchFiles(run), 1);
  EXPECT_EQ(UpdateFiles(run), 1);
  EXPECT_EQ(UpdateScripts(run), 1);
  WriteRecoveryBatch(run);
  DeleteWorkCopies(run);
  DeletePatchFiles(run);
  const std::string text = out.Stop();

  EXPECT_EQ(ReadFile(relative + "/LUMNAXIS.DLL"), "new axis, longer") << text;
  EXPECT_EQ(ReadFile(relative + "/" MENDRO_LEVEL_NAME "/LUMNAXIS.DLL"), "old axis");
  EXPECT_EQ(ReadFile(relative + "/roam.cmd"), "/* roam.cmd */");
  const std::string batch = ReadFile(relative + "/" RECOVERY_BATCH_NAME);
  EXPECT_EQ(batch.substr(0, batch.find("\r\n")),
            "COPY " + backupPath + "\\PATCHED\\LUMNAXIS.DLL " + installPath +
                "\\LUMNAXIS.DLL");
  EXPECT_FALSE(Exists(relative + "/" MENDRO_LEVEL_NAME "/PATCHED/LUMNAXIS.PAT"));
  EXPECT_FALSE(Exists(relative + "/" MENDRO_LEVEL_NAME "/PATCHED/LUMNAXIS.DLL"));
}

}  // namespace
