#include "phases/backup_record.h"

#include <string>

#include "phases/file_table.h"
#include "tests/product/phase_fixture.h"
#include "tvx/crc32.h"

namespace {

using BackupRecordTest = PhaseTest;

// What the record is written from is what it reads back: a copy's size and
// checksum for a file installed, absent for one that is not, and absent
// too for a copy of a file no longer installed, unless the copies are an
// update's cut short. Names are matched without regard to case.
TEST_F(BackupRecordTest, ReadsBackWhatEachFileWasBeforeTheUpdate) {
  for (const bool unfinished : {false, true}) {
    SCOPED_TRACE(unfinished ? "an update cut short" : "a fresh update");
    WriteFile(install + "/LUMNAXIS.DLL", "axis");
    WriteFile(backup + "/LUMNAXIS.DLL", "axis");
    WriteFile(backup + "/LUMNBRIM.DLL", "brim, no longer installed");
    WriteFile(install + "/roam.cmd", "/* roam */");
    WriteFile(backup + "/roam.cmd", "/* roam */");
    ASSERT_TRUE(PlaceBackupRecord(run, unfinished));

    const BackupRecord record = BackupRecord::Read(backupDir);
    const RecordedFile axis = record.Of("lumnaxis.dll");
    EXPECT_EQ(axis.kind, RecordedFile::kPresent);
    EXPECT_EQ(axis.size, 4u);
    EXPECT_EQ(axis.crc, Crc32String("axis"));
    EXPECT_EQ(record.Of("ROAM.CMD").size, 10u);
    EXPECT_EQ(record.WasAbsent("LUMNBRIM.DLL"), !unfinished);
    EXPECT_TRUE(record.WasAbsent("freshen.cmd"));
    EXPECT_EQ(record.Of("NOSUCH.DLL").kind, RecordedFile::kUnknown);
  }
}

// A record that is not there, or lines this mendro does not write, know
// nothing: the undo then proceeds as before records were kept.
TEST_F(BackupRecordTest, LinesItDoesNotWriteTellNothing) {
  EXPECT_EQ(BackupRecord::Read(backupDir).Of("LUMNAXIS.DLL").kind, RecordedFile::kUnknown);
  WriteFile(backup + "/BACKUP.LST",
            "LUMNAXIS.DLL 12x 0000ABCD\r\n"
            "LUMNBRIM.DLL 12 ABCD\r\n"
            "LUMNCORE.DLL gone\r\n"
            " absent\r\n"
            "LUMNDUSK.DLL 7 0000ABCD\r\n"
            "roam.cmd absent");
  const BackupRecord record = BackupRecord::Read(backupDir);
  for (const char* name : {"LUMNAXIS.DLL", "LUMNBRIM.DLL", "LUMNCORE.DLL"})
    EXPECT_EQ(record.Of(name).kind, RecordedFile::kUnknown) << name;
  EXPECT_EQ(record.Of("LUMNDUSK.DLL").kind, RecordedFile::kPresent);
  EXPECT_EQ(record.Of("LUMNDUSK.DLL").crc, 0xABCDu);
  EXPECT_TRUE(record.WasAbsent("roam.cmd")) << "the last line needs no line end";
}

// A copy matches its record by size and checksum both; a file the record
// has no figures for matches whatever it holds.
TEST_F(BackupRecordTest, ACopyMatchesItsRecordBySizeAndChecksum) {
  WriteFile(backup + "/LUMNAXIS.DLL", "axis");
  const std::string copy = JoinPath(backupDir, "LUMNAXIS.DLL");
  const struct {
    RecordedFile recorded;
    bool matches;
  } cases[] = {
      {{RecordedFile::kPresent, 4, Crc32String("axis")}, true},
      {{RecordedFile::kPresent, 5, Crc32String("axis")}, false},
      {{RecordedFile::kPresent, 4, Crc32String("axes")}, false},
      {{RecordedFile::kUnknown, 0, 0}, true},
      {{RecordedFile::kAbsent, 0, 0}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesRecord(c.recorded, copy), c.matches)
        << c.recorded.kind << " " << c.recorded.size;
  EXPECT_FALSE(MatchesRecord({RecordedFile::kPresent, 4, Crc32String("axis")},
                             JoinPath(backupDir, "LUMNBRIM.DLL")))
      << "a copy that is not there";
}

}  // namespace
