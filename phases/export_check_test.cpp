/*
 * Runs the export phase and then the revision check on a product made of short texts, and compares
 * their return values, their printed lines and the files they leave. BindPayload turns each pair
 * of old and new texts into a patch resource, ExportFilePatches writes these as .PAT files into
 * the work directory and sets the resource id of a row without one to 0, and CheckFileVersions
 * then holds the installed files against those patches. Both phases share the table in run, so a
 * test of the check must export first, and a test that goes round again needs a fresh run.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/fault_host.h"
#include "phases/file_table.h"
#include "phases/phases.h"
#include "tests/product/file_rows.h"
#include "tests/product/messages.h"
#include "tests/product/phase_fixture.h"
#include "tvx/engine.h"
#include "tvx/tvx.h"

namespace {

// BindPayload builds the patches from this text and InstallProduct installs the same one, which is
// why the check passes. Were the two to differ by a byte, every test that expects MSG_OK from the
// check would fail.
std::string OldRevision(int row) {
  return "installed revision of " + std::string(ProductFileTable[row].fileName);
}

std::string NewRevision(int row) {
  return "level 2 of " + std::string(ProductFileTable[row].fileName) + " and more";
}

class ExportCheckTest : public PhaseTest {
 protected:
  // The shipped payload's shape: a patch for every row but 4, 7, 11, 20,
  // and the six scripts; all but the resource `without`.
  void BindPayload(uint32_t without = 0) {
    // The default of 0 leaves nothing out, because an id of 0 already marks a row that needs no
    // work.
    for (int i = 0; i < FILE_TABLE_SIZE; ++i)
      if (!IsDroppedRow(i) && run.fileTable[i].resourceId != without)
        SetTestResource(run.fileTable[i].resourceId,
                        MakeLiteralPatch(run.fileTable[i].fileName, OldRevision(i), NewRevision(i)));
    for (const ManagedFile& script : ScriptTable)
      if (script.resourceId != without)
        SetTestResource(script.resourceId,
                        std::string("/* ") + script.fileName + " */\r\n");
  }

  // Taken from ProductFileTable and not from run.fileTable, so the expected lines do not depend on
  // what the phase did to the run's copy. A row without a patch still gets its line, and the
  // scripts add none as long as they can be got.
  static std::string ExportLines() {
    std::string lines = MSG_EXPORT_HEADING;
    for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
      lines += Row(MSG_EXPORTING_ROW, ProductFileTable[i].fileName);
      lines += !IsDroppedRow(i) ? MSG_OK : MSG_NO_PATCH_NECESSARY;
    }
    return lines;
  }

  // Rows without a patch are installed too, as the product has those files whether or not this
  // level changes them.
  void InstallProduct() {
    for (int i = 0; i < FILE_TABLE_SIZE; ++i)
      WriteFile(install + "/" + run.fileTable[i].fileName, OldRevision(i));
  }

  // The host's form of the path that PatchFilePath gives: row 0, LUMNAXIS.DLL, becomes
  // LUMNAXIS.PAT in the work directory.
  std::string PatchFile(int row) const {
    return work + "/" + BaseName(run.fileTable[row].fileName) + ".PAT";
  }
};

TEST_F(ExportCheckTest, ExportWritesPatchesAndDropsRowsWithout) {
  BindPayload();
  // SpareRow may give a negative number; a fixed name then takes its place, so that kFileRows is
  // not indexed below 0.
  const int spare = SpareRow();
  const std::string leftover =
      backup + "/" + (spare < 0 ? "NOROW.DLL" : kFileRows[spare].name);
  WriteFile(leftover, "left by an earlier run");
  StdoutCapture out;
  EXPECT_EQ(ExportFilePatches(run), 1);
  EXPECT_EQ(out.Stop(), ExportLines());
  EXPECT_EQ(HeldTestResources(), 0);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    // The id and the file must agree: an id left on a row without a patch file would make the
    // later phases look for that file.
    EXPECT_EQ(run.fileTable[i].resourceId != 0, !IsDroppedRow(i)) << i;
    EXPECT_EQ(Exists(PatchFile(i)), !IsDroppedRow(i)) << i;
  }
  EXPECT_EQ(ReadFile(PatchFile(0)), MakeLiteralPatch(run.fileTable[0].fileName, OldRevision(0), NewRevision(0)));
  // A dropped row's copy from an earlier run stays.
  EXPECT_EQ(ReadFile(leftover), "left by an earlier run");
}

// The scripts are installed last; the export phase proves their resources
// after the patches, and one that cannot be got stops it there.
TEST_F(ExportCheckTest, ExportStopsAtAScriptThatCannotBeGot) {
  // Both ways to fail must read the same. This is where scripts differ from product files: an
  // absent patch only drops its row, while an absent script ends the phase.
  const struct {
    const char* what;
    bool absent;
  } cases[] = {{"unloadable", false}, {"absent", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first round has set ids to 0 and bound an unloadable 10003. Without a new table and an
    // empty set of resources, the "absent" round would still find that resource.
    run = FreshRun();
    ClearTestResources();
    BindPayload(10003);
    if (!c.absent) SetUnloadableTestResource(10003, 40);
    StdoutCapture out;
    EXPECT_EQ(ExportFilePatches(run), 0);
    // All the lines of the patches come first, which shows that the scripts are tried only after
    // the last row.
    EXPECT_EQ(out.Stop(), ExportLines() + Text(MSG_RESOURCE_NOT_LOADED, 10003L) +
                              Text(MSG_PAYLOAD_DAMAGED, 10003L, "keepset.cmd"));
    EXPECT_EQ(HeldTestResources(), 0);
  }
}

TEST_F(ExportCheckTest, ExportStopsAtAnUnloadablePatch) {
  BindPayload();
  SetUnloadableTestResource(1005, 100);
  StdoutCapture out;
  EXPECT_EQ(ExportFilePatches(run), 0);
  const std::string text = out.Stop();
  // Searched for as one joined string, so the messages must follow each other in this order with
  // nothing between them.
  EXPECT_NE(text.find(Row(MSG_EXPORTING_ROW, "LUMNFERN.DLL") +
                      Text(MSG_RESOURCE_NOT_LOADED, 1005L) + MSG_IO_ERROR +
                      Text(MSG_PAYLOAD_DAMAGED, 1005L, "LUMNFERN.DLL")),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("LUMNGLEN"), std::string::npos);  // rows after: untouched
  // Row 4 has no patch, so row 3 is the last one written before row 5 fails, and row 6 is the next
  // that would have been.
  EXPECT_TRUE(Exists(PatchFile(3)));   // written before the failure: stays
  EXPECT_FALSE(Exists(PatchFile(6)));
}

TEST_F(ExportCheckTest, ExportOnFullDiskIsAnIoError) {
  FaultHost disk;
  // The resource is 64 KB and the disk takes 16 KB, so the write breaks off after the file has
  // been opened and partly filled. The last line of the test proves that this partial patch is
  // removed.
  disk.FullAfter("*\\PATCHED\\*", 16 * 1024);
  SetTestResource(1000, std::string(64 * 1024, 'p'));
  StdoutCapture out;
  EXPECT_EQ(ExportFilePatches(run), 0);
  EXPECT_EQ(out.Stop(),
            MSG_EXPORT_HEADING + Row(MSG_EXPORTING_ROW, "LUMNAXIS.DLL") +
                Text(MSG_CANNOT_WRITE, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNAXIS.PAT") +
                DiskFullText(MSG_RERUN_UPDATE) + MSG_IO_ERROR);
  EXPECT_FALSE(Exists(PatchFile(0)));
}

TEST_F(ExportCheckTest, CheckPassesTheRightRevision) {
  BindPayload();
  InstallProduct();
  // Exported before the capture starts, so that the expected text begins with the heading of the
  // check.
  ASSERT_EQ(ExportFilePatches(run), 1);
  StdoutCapture out;
  EXPECT_EQ(CheckFileVersions(run), 1);

  std::string expected = MSG_CHECK_HEADING;
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    const std::string name = run.fileTable[i].fileName;
    expected += !IsDroppedRow(i) ? Row(MSG_CHECKING_ROW, name) + MSG_OK
                                 : Row(MSG_CHECKING_NO_PATCH, name);
  }
  EXPECT_EQ(out.Stop(), expected);
}

TEST_F(ExportCheckTest, MissingInstalledFileIsDroppedNotFatal) {
  BindPayload();
  InstallProduct();
  ASSERT_EQ(ExportFilePatches(run), 1);
  std::remove(Host(install + "/LUMNBRIM.DLL").c_str());
  WriteFile(backup + "/LUMNBRIM.DLL", "left by an earlier run");
  StdoutCapture out;
  EXPECT_EQ(CheckFileVersions(run), 1);
  const std::string text = out.Stop();
  // The OK on the next row shows that the check went on after the missing file.
  EXPECT_NE(text.find(Row(MSG_CHECKING_ROW, "LUMNBRIM.DLL") + MSG_FILE_NOT_PROCESSED +
                      Row(MSG_CHECKING_ROW, "LUMNCORE.DLL") + MSG_OK),
            std::string::npos)
      << text;
  // With the id at 0 the update phase passes over this row and does not install a file that was
  // not there.
  EXPECT_EQ(run.fileTable[1].resourceId, 0u);
  // The copy an earlier run made may be the only one of the original.
  EXPECT_EQ(ReadFile(backup + "/LUMNBRIM.DLL"), "left by an earlier run");
}

TEST_F(ExportCheckTest, WrongRevisionStopsWithTheRevisionBlock) {
  BindPayload();
  InstallProduct();
  ASSERT_EQ(ExportFilePatches(run), 1);
  WriteFile(install + "/LUMNCORE.DLL", "a private fix");
  StdoutCapture out;
  EXPECT_EQ(CheckFileVersions(run), 0);
  // The whole output is compared, so no row after LUMNCORE.DLL may be checked.
  EXPECT_EQ(out.Stop(),
            MSG_CHECK_HEADING + Row(MSG_CHECKING_ROW, "LUMNAXIS.DLL") + MSG_OK +
                Row(MSG_CHECKING_ROW, "LUMNBRIM.DLL") + MSG_OK +
                Row(MSG_CHECKING_ROW, "LUMNCORE.DLL") + MSG_DIFFERENCE_ERROR +
                WrongRevisionBlock("LUMNCORE.DLL"));
}

// A directory, a FIFO or a device in the file's place cannot be read: its
// checksum is 0, and the check ends on its row, never waiting on it.
TEST_F(ExportCheckTest, UnreadableInstalledFileIsAWrongRevision) {
  enum Kind { kDirectory, kFifo, kDevice };
  for (Kind kind : {kDirectory, kFifo, kDevice}) {
    SCOPED_TRACE(kind);
    run = FreshRun();
    BindPayload();
    InstallProduct();
    ASSERT_EQ(ExportFilePatches(run), 1);
    const std::string file = Host(install + "/LUMNCORE.DLL");
    // The regular file has to go first, since mkfifo and symlink both fail on a name that exists.
    std::remove(file.c_str());
    if (kind == kDirectory) MakeDirectory(install + "/LUMNCORE.DLL");
    if (kind == kFifo) {
      ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    }
    if (kind == kDevice) {
      // /dev/zero has no end, so a checksum read to the end of the file would never return;
      // opening a FIFO to read would likewise wait for a writer.
      ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0);
    }
    StdoutCapture out;
    EXPECT_EQ(CheckFileVersions(run), 0);
    EXPECT_NE(out.Stop().find(Row(MSG_CHECKING_ROW, "LUMNBRIM.DLL") + MSG_OK +
                              Row(MSG_CHECKING_ROW, "LUMNCORE.DLL") + MSG_DIFFERENCE_ERROR),
              std::string::npos);
    // Removes the directory, the FIFO or the link itself, so that InstallProduct can write a
    // regular file there in the next round.
    std::filesystem::remove_all(file);
  }
}

TEST_F(ExportCheckTest, UnreadablePatchStopsEvenWithoutInstalledFile) {
  BindPayload();
  InstallProduct();
  ASSERT_EQ(ExportFilePatches(run), 1);
  // With both files gone, the result tells which is looked at first: the patch. Were it the
  // installed file, the row would be dropped as missing and the check would go on.
  std::remove(Host(PatchFile(0)).c_str());
  std::remove(Host(install + "/LUMNAXIS.DLL").c_str());
  // The text has 138 bytes against the 128 of a header, so it is refused for what it holds and not
  // for being short.
  WriteFile(PatchFile(1), "not a patch at all, but long enough to hold a "
                          "header of one hundred and twenty-eight bytes, "
                          "which this text is made to exceed by a margin.");

  // The error text is the engine's last apply's, whatever the header read
  // found: make it a known one.
  ASSERT_EQ(TvxApplyFile(run.engine, "C:\\LUMENAR\\NOSUCH.PAT",
                         "C:\\LUMENAR\\A", "C:\\LUMENAR\\B"),
            TVX_ERR_OPEN_PATCH);
  StdoutCapture out;
  EXPECT_EQ(CheckFileVersions(run), 0);
  EXPECT_EQ(out.Stop(),
            MSG_CHECK_HEADING + Row(MSG_CHECKING_ROW, "LUMNAXIS.DLL") + MSG_READ_ERROR +
                Text(MSG_READ_HEAD_ERROR, 0,
                     "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNAXIS.PAT",
                     "Can't open TVX file!"));
  EXPECT_EQ(run.fileTable[0].resourceId, 1000u);  // stopped, not dropped

  run = FreshRun();
  // Row 0 still has no patch file; dropping it by hand lets the check get as far as row 1.
  run.fileTable[0].resourceId = 0;
  StdoutCapture second;
  EXPECT_EQ(CheckFileVersions(run), 0);
  // The number is -1 here for a file that opens but is no patch, where the file that could not be
  // opened gave 0. The message is cut at its pair of quotes below, so the engine's error text is
  // not compared.
  const std::string readHeadError = Text(
      MSG_READ_HEAD_ERROR, -1, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNBRIM.PAT", "");
  const std::string secondText = second.Stop();
  EXPECT_NE(secondText.find(Row(MSG_CHECKING_ROW, "LUMNBRIM.DLL") + MSG_READ_ERROR +
                            readHeadError.substr(0, readHeadError.find("''"))),
            std::string::npos);
  // Not a patch at all: this copy of the program is damaged, and says so;
  // a patch file that cannot be opened (above) is not the program's fault.
  EXPECT_NE(secondText.find("'\n" + Text(MSG_PAYLOAD_NOT_TVX, "LUMNBRIM.DLL", 1001L)),
            std::string::npos)
      << secondText;
}

}  // namespace
