// Check mode's answer for a product file whose patch does not fit its row.
#include "phases/check_mode.h"

#include <string>

#include "phases/assess.h"
#include "phases/file_table.h"
#include "product/payload_rows.h"
#include "tests/product/phase_fixture.h"
#include "tvx/format.h"

namespace {

class CheckModeTest : public PhaseTest {};

// A patch of another file, or one that records NEW checksum 0, is the
// payload's fault, as the revision check finds it: the row is damaged in
// this mendro, not an unknown revision of the user's file.
TEST_F(CheckModeTest, APatchThatDoesNotFitItsRowIsDamaged) {
  const std::string old = "installed axis", neu = "level 2 of axis";
  std::string crcZero = MakeLiteralPatch("LUMNAXIS.DLL", old, neu);
  crcZero.replace(TVX_OFS_NEW_CRC, 4, 4, '\0');
  const struct {
    const char* what;
    std::string patch;
    const char* answer;
  } cases[] = {
      {"its own", MakeLiteralPatch("LUMNAXIS.DLL", old, neu), MSG_INSTALLED_REVISION},
      {"another file's", MakeLiteralPatch("LUMNBRIM.DLL", old, neu), MSG_DAMAGED_IN_MENDRO},
      {"NEW checksum 0", crcZero, MSG_DAMAGED_IN_MENDRO},
  };
  WriteFile(install + "/LUMNAXIS.DLL", old);
  const PayloadRow& row = PAYLOAD_ROWS[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearTestResources();
    SetTestResource(run.fileTable[0].resourceId, c.patch);
    // A payload above level 2 carries the row's patches from the later
    // earlier levels too; sound ones, so that the patch from the installed
    // revision alone decides the row.
    for (int level = FIRST_LEVEL + 1; level < PAYLOAD_LEVEL_NUMBER; ++level)
      if (PatchPromised(row.revisions, level, PAYLOAD_LEVEL_NUMBER))
        SetTestResource(PatchId(row.resourceId, level),
                        MakeLiteralPatch(row.fileName, "level " + std::to_string(level) + " of axis", neu));
    StdoutCapture out;
    AssessInstallation(run, LockProbe::kProbe);
    CheckFileSet(run);
    const std::string text = out.Stop();
    EXPECT_NE(text.find(Row(MSG_CHECK_MODE_ROW, "LUMNAXIS.DLL") + c.answer), std::string::npos)
        << text;
  }
}

// Check mode names a file by the level whose revision it is: the installed
// revision (level 1) by its own words, a later earlier level by its number.
TEST_F(CheckModeTest, AFileOfALaterEarlierLevelIsNamedByItsLevel) {
  const struct {
    int level;
    std::string answer;
  } cases[] = {
      {1, MSG_INSTALLED_REVISION},
      {2, Text(MSG_AT_EARLIER_LEVEL, 2)},
      {7, Text(MSG_AT_EARLIER_LEVEL, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    AssessInstallation(run, LockProbe::kProbe);
    run.assessment.files[0].revision = Revision::kOriginal;
    run.assessment.files[0].level = c.level;
    StdoutCapture out;
    CheckFileSet(run);
    const std::string text = out.Stop();
    EXPECT_NE(text.find(Row(MSG_CHECK_MODE_ROW, "LUMNAXIS.DLL") + c.answer), std::string::npos)
        << text;
  }
}

}  // namespace
