// The shipped mendro, with its payload bound, updating sample installations
// on temporary drives: whole console transcripts, whole logs and the
// resulting files, byte for byte.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/product/file_rows.h"
#include "tests/product/messages.h"
#include "tests/product/sample_product.h"
#include "tests/support/process.h"
#include "tools/exit_status.h"
#include "tvx/crc32.h"
#include "tvx/format.h"
#include "update/exit_status.h"

namespace fs = std::filesystem;

namespace {

// Where the build binds the payload from: the description's folder (and
// the patches a vendor put there), then the build's payload folder, where
// it made the others.
const std::string kPayload = PAYLOAD_DIR;
const std::string kPayloadSource = PAYLOAD_SOURCE_DIR;
// The sample product's installed revision and its new level.
const std::string kInstalled = LevelDir(FIRST_LEVEL);

const char* const kInstall = "C:\\LUMENAR";

// The CRC-32 of bytes as the tools print it.
std::string CrcText(const std::string& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", unsigned(Crc32Buffer(0, bytes.data(), bytes.size())));
  return text;
}
const char* const kBackup = "C:\\LUMENAR\\" MENDRO_LEVEL_NAME;

// The dots a patched row shows: the engine reports before every block whose
// index is a multiple of (blockCount / 10) + 1.
int Dots(const std::string& patchPath) {
  std::string patch = ReadHostFile(patchPath);
  if (patch.size() < 128) return -1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(patch.data());
  uint32_t blocks = p[51] | p[52] << 8 | p[53] << 16 | uint32_t(p[54]) << 24;
  uint32_t interval = blocks / 10 + 1;
  return int((blocks + interval - 1) / interval);
}

const std::string kHeader = LogHeader();

// How each row fares in one run; the default is a plain success.
struct Fate {
  std::vector<std::string> missing;  // installed files that are absent
  std::string busy;                  // the module put in place by replacement
  // Rows that a payload of the test's own patches beyond the build's, with
  // their patches in patchDir.
  std::vector<std::string> alsoPatched;
  std::string patchDir;
};

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

bool Patched(const FileRow& r, const Fate& f) {
  return r.patched() || Contains(f.alsoPatched, r.name);
}

int Dots(const FileRow& r, const Fate& f) {
  return Dots(Contains(f.alsoPatched, r.name) ? f.patchDir + "/" + BaseName(r.name) + ".PAT"
                                             : PatchPathOf(r.name));
}

std::string Banner() { return BannerText() + DisplayText(kInstall); }

std::string ExportLines(const Fate& f = Fate()) {
  std::string out = MSG_EXPORT_HEADING;
  for (const FileRow& r : kFileRows)
    out += Row(MSG_EXPORTING_ROW, r.name) + (Patched(r, f) ? MSG_OK : MSG_NO_PATCH_NECESSARY);
  return out;
}

// The export of a run on an installation already at the level: a row whose
// new revision an earlier level made takes no patch (the file is new as an
// installation of that level has it); the others export theirs.
std::string ExportLinesAtTheLevel() {
  std::string out = MSG_EXPORT_HEADING;
  for (const FileRow& r : kFileRows)
    out += Row(MSG_EXPORTING_ROW, r.name) + (r.newOnlyAtThisLevel() ? MSG_OK : MSG_NO_PATCH_NECESSARY);
  return out;
}

std::string CheckLines(const Fate& f) {
  std::string out = MSG_CHECK_HEADING;
  for (const FileRow& r : kFileRows) {
    if (!Patched(r, f)) out += Row(MSG_CHECKING_NO_PATCH, r.name);
    else if (Contains(f.missing, r.name)) out += Row(MSG_CHECKING_ROW, r.name) + MSG_FILE_NOT_PROCESSED;
    else out += Row(MSG_CHECKING_ROW, r.name) + MSG_OK;
  }
  return out;
}

std::string BackupLines(const Fate& f) {
  std::string out = MSG_BACKUP_HEADING;
  for (const FileRow& r : kFileRows)
    out += Row(MSG_BACKING_UP_ROW, r.name) + (Contains(f.missing, r.name) ? MSG_NOT_FOUND : MSG_OK);
  for (const ScriptRow& s : kScriptRows) out += Row(MSG_BACKING_UP_ROW, s.name) + MSG_OK;
  return out;
}

bool Updated(const FileRow& r, const Fate& f) {
  return Patched(r, f) && !Contains(f.missing, r.name);
}

std::string PatchLines(const Fate& f) {
  std::string out = MSG_PATCH_HEADING;
  for (const FileRow& r : kFileRows) {
    if (Updated(r, f))
      out += Row(MSG_PATCHING_ROW, r.name) + std::string(Dots(r, f), '.') + MSG_OK;
    else
      out += Row(MSG_PATCHING_NO_PATCH, r.name);
  }
  return out;
}

std::string UpdateLines(const Fate& f) {
  std::string out = MSG_UPDATE_HEADING;
  for (const FileRow& r : kFileRows) {
    if (!Updated(r, f)) out += Row(MSG_UPDATING_NO_PATCH, r.name);
    else out += Row(MSG_UPDATING_ROW, r.name) + (f.busy == r.name ? MSG_REPLACED : MSG_OK);
  }
  return out;
}

std::string ScriptLines() {
  std::string out = MSG_UPDATE_HEADING;
  for (const ScriptRow& s : kScriptRows) out += Row(MSG_UPDATING_SCRIPT_ROW, s.name) + MSG_OK;
  return out;
}

std::string SuccessLines() { return SuccessText(kBackup); }

// Everything a run in which every phase succeeds prints after the banner.
std::string SuccessfulRunLines(const Fate& f) {
  std::string out = ExportLines() + CheckLines(f) + BackupLines(f) + PatchLines(f) +
                    UpdateLines(f) + ScriptLines() + SuccessLines();
  // A closing line for each file that the update passed by.
  for (const FileRow& r : kFileRows)
    if (Patched(r, f) && Contains(f.missing, r.name)) out += Text(MSG_NOT_INSTALLED, r.name);
  return out;
}

std::string RevisionBlock(const std::string& name) {
  return MSG_DIFFERENCE_ERROR + WrongRevisionBlock(name);
}

// A drive C: with the installed revision in C:\LUMENAR and LUMNCORE.DLL on
// LIBPATH, so the program finds the installation by loading the module
// (and holds that module loaded, as OS/2 would).
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = tmp_.path() + "/c";
    install_ = drive_ + "/LUMENAR";
    WriteProduct(install_);
    env_ = InstallationEnv(drive_);
  }
  ProcessResult Run(const std::string& program = MENDRO) {
    return RunProcess(program, {"/U"}, env_, "");
  }
  std::string Installed(const std::string& name) { return ReadHostFile(install_ + "/" + name); }
  std::string Log() { return ReadHostFile(install_ + "/Mendro.Log"); }

  TempDir tmp_;
  std::string drive_, install_;
  std::map<std::string, std::string> env_;
};

void ExpectLevel2Except(const std::string& install, const Fate& f,
                        const std::vector<std::string>& untouched = {}) {
  for (const FileRow& r : kFileRows) {
    std::string want = Contains(untouched, r.name) || !Updated(r, f)
                           ? ProductBytes(r.name, FIRST_LEVEL)
                           : ProductBytes(r.name, kNewLevel);
    if (Contains(f.missing, r.name)) {
      EXPECT_FALSE(fs::exists(install + "/" + r.name)) << r.name;
      continue;
    }
    EXPECT_TRUE(ReadHostFile(install + "/" + r.name) == want) << r.name;
  }
}

TEST_F(UpdateTest, FullUpdateBringsTheInstallationToLevelTwo) {
  ProcessResult r = Run();
  Fate f;
  f.busy = "LUMNCORE.DLL";
  std::string phases = SuccessfulRunLines(f);
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  EXPECT_EQ(MaskTimestamps(Log()), CrLf(kHeader + WithoutDots(phases) + LogEnd(EXIT_DONE)));

  ExpectLevel2Except(install_, f);
  for (const ScriptRow& s : kScriptRows)
    EXPECT_TRUE(Installed(s.name) == ProductBytes(s.name, kNewLevel))
        << s.name;
  // The backup directory holds the installed revision; the work directory
  // is gone.
  for (const std::string& name : ProductNames())
    EXPECT_TRUE(ReadHostFile(install_ + "/" MENDRO_LEVEL_NAME "/" + name) ==
                ProductBytes(name, FIRST_LEVEL)) << name;
  EXPECT_FALSE(fs::exists(install_ + "/" MENDRO_LEVEL_NAME "/PATCHED"));
  EXPECT_FALSE(fs::exists(install_ + "/" RECOVERY_BATCH_NAME));
}

// An updated installation whose script was edited since is not at the
// level (tests/e2e_modes_test.cpp): the revision check refuses it.
TEST_F(UpdateTest, SecondRunRefusesTheUpdatedInstallationNotAtTheLevel) {
  ASSERT_EQ(Run().exitStatus, EXIT_DONE);
  WriteHostFile(install_ + "/view.cmd", "/* edited */\r\n");
  std::string firstLog = Log();
  ProcessResult r = Run();
  // The first file that no earlier level has new is refused; the rows
  // before it took no patch.
  const std::string refused = FilesNewOnlyAtThisLevel().front();
  std::string phases = ExportLinesAtTheLevel() + MSG_CHECK_HEADING;
  for (const FileRow* row = kFileRows; row->name != refused; ++row)
    phases += Row(MSG_CHECKING_NO_PATCH, row->name);
  phases += Row(MSG_CHECKING_ROW, refused) + RevisionBlock(refused) + MSG_NOTHING_CHANGED;
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_EQ(MaskTimestamps(Log()), MaskTimestamps(firstLog) + CrLf(kHeader + phases + LogEnd(EXIT_FAILED)));
  Fate f;
  ExpectLevel2Except(install_, f);
  // Every backup of the first run stays, those of the rows that the export
  // drops again among them.
  for (const std::string& name : ProductNames())
    EXPECT_TRUE(ReadHostFile(install_ + "/" MENDRO_LEVEL_NAME "/" + name) ==
                ProductBytes(name, FIRST_LEVEL)) << name;
  // The patch files are cleaned up; the backup directory stays.
  EXPECT_TRUE(fs::is_empty(install_ + "/" MENDRO_LEVEL_NAME "/PATCHED"));
}

TEST_F(UpdateTest, MissingFileIsPassedByAndTheRestUpdated) {
  fs::remove(install_ + "/LUMNBRIM.DLL");
  ProcessResult r = Run();
  Fate f;
  f.missing = {"LUMNBRIM.DLL"};
  f.busy = "LUMNCORE.DLL";
  std::string phases = SuccessfulRunLines(f);
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  ExpectLevel2Except(install_, f);
  // The next run finds the level, and names the file again; it does not
  // take the files it installed for the user's private fixes.
  ProcessResult again = Run();
  EXPECT_EQ(again.output, Banner() + MSG_AT_LEVEL + Text(MSG_NOT_INSTALLED, "LUMNBRIM.DLL"));
  EXPECT_EQ(again.exitStatus, EXIT_AT_LEVEL);
  ExpectLevel2Except(install_, f);
}

// Success is told only once the marker of the unfinished update is gone
// from the disk: a marker that cannot be removed is named, with the
// system's reason, and the update is not finished; the next run finishes
// it.
TEST_F(UpdateTest, MarkerThatCannotBeRemovedLeavesTheUpdateUnfinished) {
  env_["LD_PRELOAD"] = FAULTLIB;
  env_["MENDRO_FAULT_UNLINK"] = "*/UPDATING.RUN";
  env_["MENDRO_FAULT_UNLINK_ERRNO"] = "EIO";
  ProcessResult r = Run();
  Fate f;
  f.busy = "LUMNCORE.DLL";
  std::string phases = SuccessfulRunLines(f);
  phases = phases.substr(0, phases.rfind(SuccessLines())) +
           Text(MSG_CANNOT_DELETE, (std::string(kBackup) + "\\UPDATING.RUN").c_str()) +
           MSG_RUN_AGAIN;
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  const std::string reason =
      ReasonLine(install_ + "/" MENDRO_LEVEL_NAME "/UPDATING.RUN", std::strerror(EIO));
  EXPECT_EQ(r.errors, reason);
  EXPECT_EQ(MaskTimestamps(Log()),
            CrLf(kHeader +
                 WithReasonsAfter(WithoutDots(phases),
                                  Text(MSG_CANNOT_DELETE,
                                       (std::string(kBackup) + "\\UPDATING.RUN").c_str()),
                                  reason) +
                 LogEnd(EXIT_FAILED)));
  ExpectLevel2Except(install_, f);
  EXPECT_TRUE(fs::exists(install_ + "/" MENDRO_LEVEL_NAME "/UPDATING.RUN"));

  env_.erase("LD_PRELOAD");
  ProcessResult again = Run();
  EXPECT_EQ(again.exitStatus, EXIT_DONE) << again.output;
  EXPECT_NE(again.output.find(SuccessLines()), std::string::npos);
  EXPECT_FALSE(fs::exists(install_ + "/" MENDRO_LEVEL_NAME "/UPDATING.RUN"));
  ExpectLevel2Except(install_, f);
}

TEST_F(UpdateTest, BusyModuleIsReplacedAndItsHolderKeepsTheOldBytes) {
  int holder = open((install_ + "/LUMNAXIS.DLL").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_SH), 0);
  ProcessResult r = Run();
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  EXPECT_NE(r.output.find(Row(MSG_UPDATING_ROW, "LUMNAXIS.DLL") + MSG_REPLACED), std::string::npos);
  std::string old = ProductBytes("LUMNAXIS.DLL", FIRST_LEVEL);
  std::string held(old.size() + 1, '\0');
  ssize_t got = pread(holder, &held[0], held.size(), 0);
  held.resize(got < 0 ? 0 : size_t(got));
  EXPECT_TRUE(held == old);
  EXPECT_TRUE(Installed("LUMNAXIS.DLL") == ProductBytes("LUMNAXIS.DLL", kNewLevel));
  close(holder);
}

std::string WarningLines() { return WarningText(kInstall, kBackup); }

// The run whose copy and replacement of LUMNJADE.DLL (row 9) are refused:
// its fault, its transcript up to the warning, and the batch file it writes.
void RefuseJade(std::map<std::string, std::string>* env,
                const std::string& install) {
  (*env)["LD_PRELOAD"] = FAULTLIB;
  (*env)["MENDRO_FAULT_RENAME"] = install + "/LUMNJADE.DLL";
}

std::string RefusedJadeTranscript() {
  Fate f;
  f.busy = "LUMNCORE.DLL";
  std::string updates = MSG_UPDATE_HEADING;
  for (int i = 0; i <= 9; ++i) {
    const std::string name = kFileRows[i].name;
    if (i == 9)
      updates += Row(MSG_UPDATING_ROW, name) + Text(MSG_REPLACE_ERROR, 5L) +
                 CannotReplaceText("C:\\LUMENAR\\LUMNJADE.DLL");
    else if (!kFileRows[i].patched())
      updates += Row(MSG_UPDATING_NO_PATCH, name);
    else
      updates += Row(MSG_UPDATING_ROW, name) + (name == "LUMNCORE.DLL" ? MSG_REPLACED : MSG_OK);
  }
  return ExportLines() + CheckLines(f) + BackupLines(f) + PatchLines(f) +
         updates + WarningLines() + MSG_RUN_AGAIN;
}

std::string RecoveryBatchText() {
  std::string batch;
  for (const FileRow& row : kFileRows) {
    if (!row.patched()) continue;
    const std::string name = row.name;
    batch += std::string("COPY ") + kBackup + "\\PATCHED\\" + name + " " +
             kInstall + "\\" + name + "\nif errorlevel 1 goto error\nERASE " +
             kBackup + "\\PATCHED\\" + name + "\n\n";
  }
  return batch +
         "goto end\n\n:error\necho.\necho Fatal error copying file occurred.\n"
         "echo.\n\n:end\n";
}

TEST_F(UpdateTest, RefusedCopyAndReplaceLeaveARecoveryBatchFile) {
  RefuseJade(&env_, install_);
  ProcessResult r = Run();
  Fate f;
  f.busy = "LUMNCORE.DLL";
  std::string phases = RefusedJadeTranscript();
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_EQ(r.errors, ReasonLine(install_ + "/LUMNJADE.DLL", std::strerror(EACCES)));
  EXPECT_EQ(MaskTimestamps(Log()),
            CrLf(kHeader +
                 WithReasonsAfter(WithoutDots(phases),
                                  CannotReplaceText(kInstall + std::string("\\LUMNJADE.DLL")),
                                  r.errors) +
                 LogEnd(EXIT_FAILED)));
  EXPECT_EQ(ReadHostFile(install_ + "/" RECOVERY_BATCH_NAME), CrLf(RecoveryBatchText()));
  // Rows 0 to 8 are in place, the rest untouched; the new files wait in
  // the work directory, the patch files are gone.
  std::vector<std::string> untouched;
  for (int i = 9; i < kFileRowCount; ++i) untouched.push_back(kFileRows[i].name);
  ExpectLevel2Except(install_, f, untouched);
  for (const FileRow& row : kFileRows) {
    std::string work = install_ + "/" MENDRO_LEVEL_NAME "/PATCHED/" + row.name;
    if (row.patched()) {
      EXPECT_TRUE(ReadHostFile(work) == ProductBytes(row.name, kNewLevel)) << row.name;
    }
    EXPECT_FALSE(fs::exists(install_ + "/" MENDRO_LEVEL_NAME "/PATCHED/" + BaseName(row.name) + ".PAT"));
  }
}

// MENDRO2.CMD cannot be written: no file is replaced, and the run says so
// instead of advising the batch file. No batch file appears, and one left
// by an earlier run is gone.
class UnwritableBatchTest : public UpdateTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(UnwritableBatchTest, StopsBeforeAnyFileIsReplaced) {
  const std::string earlier = GetParam();
  if (!earlier.empty()) WriteHostFile(install_ + "/" RECOVERY_BATCH_NAME, earlier);
  RefuseJade(&env_, install_);
  // Written whole through its temporary file, which is what cannot be
  // opened.
  env_["MENDRO_FAULT_OPEN"] = install_ + "/" RECOVERY_BATCH_NAME ".mendro-tmp";
  ProcessResult r = Run();
  // No file is replaced without the batch file: the installation phase
  // stops before its first replacement.
  std::string phases = RefusedJadeTranscript();
  const size_t updating = phases.find(MSG_UPDATE_HEADING);
  phases = phases.substr(0, updating) + MSG_UPDATE_HEADING +
           NotOnDiskText("C:\\LUMENAR\\" RECOVERY_BATCH_NAME) + MSG_NOTHING_CHANGED;
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  // Standard error and the log give the refusal as the reason.
  const std::string reason =
      ReasonLine(install_ + "/" RECOVERY_BATCH_NAME, std::strerror(EACCES));
  EXPECT_EQ(r.errors, reason);
  EXPECT_EQ(MaskTimestamps(Log()),
            CrLf(kHeader +
                 WithReasonsAfter(WithoutDots(phases),
                                  NotOnDiskText("C:\\LUMENAR\\" RECOVERY_BATCH_NAME), reason) +
                 LogEnd(EXIT_FAILED)));
  // An earlier run's batch file is withdrawn before the work copies it
  // names are rebuilt, and is not left naming them afterwards.
  EXPECT_FALSE(fs::exists(install_ + "/" RECOVERY_BATCH_NAME));
}

INSTANTIATE_TEST_SUITE_P(Batch, UnwritableBatchTest,
                         ::testing::Values("", "an earlier run's batch file\r\n"));

// A log that cannot be opened costs the log, not the update.
TEST_F(UpdateTest, LogThatCannotBeOpenedLeavesTheUpdateWhole) {
  env_["LD_PRELOAD"] = FAULTLIB;
  env_["MENDRO_FAULT_OPEN"] = install_ + "/Mendro.Log";
  ProcessResult r = Run();
  Fate f;
  f.busy = "LUMNCORE.DLL";
  EXPECT_EQ(r.output, Banner() + SuccessfulRunLines(f));
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  EXPECT_FALSE(fs::exists(install_ + "/Mendro.Log"));
  ExpectLevel2Except(install_, f);
}

// The free-space rule on the shipped program, with the figure the fault
// library reports for every file system: exactly 5,242,880 bytes is not
// enough, one more is.
TEST_F(UpdateTest, FreeSpaceLimitHoldsAtItsExactFigure) {
  env_["LD_PRELOAD"] = FAULTLIB;
  for (const char* figure : {"5242880", "5242881"}) {
    SCOPED_TRACE(figure);
    env_["MENDRO_FAULT_STATVFS_FREE"] = figure;
    ProcessResult r = RunProcess(MENDRO, {}, env_, "n");
    if (std::string(figure) == "5242880") {
      EXPECT_EQ(r.output, BannerText() + MSG_NO_ROOM_FOR_UPDATE);
      EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    } else {
      EXPECT_EQ(r.output, Banner() + MSG_APPLY_PROMPT + MSG_AFTER_ANSWER MSG_ABORTED);
      EXPECT_EQ(r.exitStatus, EXIT_DONE);
    }
    EXPECT_FALSE(fs::exists(install_ + "/Mendro.Log"));
    EXPECT_FALSE(fs::exists(install_ + "/" MENDRO_LEVEL_NAME));
  }
}

TEST_F(UpdateTest, ScriptThatCannotBeInstalledStopsTheUpdate) {
  env_["LD_PRELOAD"] = FAULTLIB;
  env_["MENDRO_FAULT_RENAME"] = install_ + "/roam.cmd";
  ProcessResult r = Run();
  Fate f;
  f.busy = "LUMNCORE.DLL";
  std::string phases = ExportLines() + CheckLines(f) + BackupLines(f) +
                       PatchLines(f) + UpdateLines(f) +
                       MSG_UPDATE_HEADING + Row(MSG_UPDATING_SCRIPT_ROW, "roam.cmd") +
                       MSG_IO_ERROR + Text(MSG_CANNOT_REPLACE_SCRIPT, "roam.cmd") + MSG_RUN_AGAIN;
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  ExpectLevel2Except(install_, f);
  EXPECT_TRUE(Installed("roam.cmd") == ProductBytes("roam.cmd", FIRST_LEVEL));
  EXPECT_TRUE(Installed("view.cmd") == ProductBytes("view.cmd", FIRST_LEVEL));
  EXPECT_FALSE(fs::exists(install_ + "/" MENDRO_LEVEL_NAME "/PATCHED/roam.cmd"));
  EXPECT_FALSE(fs::exists(install_ + "/" RECOVERY_BATCH_NAME));
}

// ---- Nothing is lost ---------------------------------------------------------

// The backup phase's lines up to the row that fails, and the closing line
// that names its file.
std::string BackupLinesFailingAt(const std::string& failing) {
  std::string lines = BackupLines(Fate());
  const std::string head = Row(MSG_BACKING_UP_ROW, failing);
  size_t row = lines.find(head + MSG_OK);
  if (row == std::string::npos) return "no row " + failing;
  return lines.substr(0, row) + head + MSG_BACKUP_FAILED +
         BackupStopText(std::string(kInstall) + "\\" + failing);
}

// The user deletes a module after the update; the next run finds every
// file that is there at the level, names the one that is not, and keeps
// the only copy of its original revision.
TEST_F(UpdateTest, RerunAfterAFileWasDeletedKeepsItsOriginalCopy) {
  ASSERT_EQ(Run().exitStatus, EXIT_DONE);
  fs::remove(install_ + "/LUMNAXIS.DLL");
  ProcessResult r = Run();
  EXPECT_EQ(r.output, Banner() + MSG_AT_LEVEL + Text(MSG_NOT_INSTALLED, "LUMNAXIS.DLL"));
  EXPECT_EQ(r.exitStatus, EXIT_AT_LEVEL);
  EXPECT_TRUE(ReadHostFile(install_ + "/" MENDRO_LEVEL_NAME "/LUMNAXIS.DLL") ==
              ProductBytes("LUMNAXIS.DLL", FIRST_LEVEL));
}

// An installed file that cannot be backed up stops the run on its row,
// before any installed file is replaced: a refused copy of a module, a
// directory or a FIFO in a script's place, a directory in a copy's place.
TEST_F(UpdateTest, FailedBackupStopsTheRunBeforeAnythingIsReplaced) {
  enum Kind { kRefusedCopy, kScriptIsDirectory, kScriptIsFifo, kCopyIsDirectory };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {{"LUMNJADE.DLL", kRefusedCopy},
               {"roam.cmd", kScriptIsDirectory},
               {"keepset.cmd", kScriptIsFifo},
               {"KESTRL2.DLL", kCopyIsDirectory}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install_);
    SetUp();  // a fresh installation and environment for each case
    const std::string installed = install_ + "/" + c.name;
    const std::string copy = install_ + "/" MENDRO_LEVEL_NAME "/" + c.name;
    if (c.kind == kRefusedCopy) {
      env_["LD_PRELOAD"] = FAULTLIB;
      env_["MENDRO_FAULT_RENAME"] = copy;
    } else if (c.kind == kCopyIsDirectory) {
      fs::create_directories(copy);
    } else {
      fs::remove(installed);
      if (c.kind == kScriptIsDirectory) fs::create_directory(installed);
      else ASSERT_EQ(mkfifo(installed.c_str(), 0644), 0);
    }
    ProcessResult r = Run();
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    if (c.kind == kScriptIsDirectory || c.kind == kScriptIsFifo) {
      // No file to read, so no revision to tell: refused before the run
      // creates anything, with the system's reason.
      EXPECT_EQ(r.output, Banner() + Text(MSG_CANNOT_READ_INSTALLED,
                                          (std::string(kInstall) + "\\" + c.name).c_str()));
      EXPECT_NE(r.errors.find(installed + ": "), std::string::npos) << r.errors;
      EXPECT_FALSE(fs::exists(install_ + "/" MENDRO_LEVEL_NAME));
      EXPECT_FALSE(fs::exists(install_ + "/Mendro.Log"));
      continue;
    }
    std::string phases = ExportLines() + CheckLines(Fate()) + BackupLinesFailingAt(c.name);
    EXPECT_EQ(r.output, Banner() + phases);
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_NE(r.errors.find(copy + ": "), std::string::npos) << r.errors;
    EXPECT_EQ(MaskTimestamps(Log()),
              CrLf(kHeader + WithReasonsAfter(WithoutDots(phases), MSG_BACKUP_FAILED, r.errors) +
                   LogEnd(EXIT_FAILED)));
    for (const std::string& name : ProductNames()) {
      if (name == c.name && c.kind != kRefusedCopy && c.kind != kCopyIsDirectory)
        continue;
      EXPECT_TRUE(Installed(name) == ProductBytes(name, FIRST_LEVEL)) << name;
    }
    EXPECT_FALSE(fs::exists(install_ + "/" RECOVERY_BATCH_NAME));
    EXPECT_TRUE(fs::is_empty(install_ + "/" MENDRO_LEVEL_NAME "/PATCHED"));
  }
}

// A FIFO or a device where an installed module is expected is a file that
// cannot be read: the run refuses before it creates anything, never
// waiting on it. A read-only FIFO in a work copy's place cannot be
// written: the patch phase ends on its row.
TEST_F(UpdateTest, SpecialFilesInAFilesPlaceAreUnreadable) {
  const std::string patchBlock =
      MSG_PATCH_ERROR +
      PatchErrorBlock(8, std::string(kBackup) + "\\PATCHED\\LUMNDUSK.PAT",
                      "Can't create NEW file!");
  std::string patchLines = PatchLines(Fate());
  const std::string dusk = Row(MSG_PATCHING_ROW, "LUMNDUSK.DLL");
  patchLines = patchLines.substr(0, patchLines.find(dusk) + dusk.size());
  enum Kind { kInstalledFifo, kInstalledDevice, kInstalledDirectory, kWorkCopyFifo };
  const struct {
    Kind kind;
    std::string phases;
  } cases[] = {
      {kInstalledFifo, Text(MSG_CANNOT_READ_INSTALLED, "C:\\LUMENAR\\LUMNAXIS.DLL")},
      {kInstalledDevice, Text(MSG_CANNOT_READ_INSTALLED, "C:\\LUMENAR\\LUMNAXIS.DLL")},
      {kInstalledDirectory, Text(MSG_CANNOT_READ_INSTALLED, "C:\\LUMENAR\\LUMNAXIS.DLL")},
      {kWorkCopyFifo, ExportLines() + CheckLines(Fate()) + BackupLines(Fate()) + patchLines +
                          patchBlock + MSG_NOTHING_CHANGED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(install_);
    SetUp();
    const std::string module = install_ + "/LUMNAXIS.DLL";
    if (c.kind == kWorkCopyFifo) {
      const std::string work = install_ + "/" MENDRO_LEVEL_NAME "/PATCHED/LUMNDUSK.DLL";
      fs::create_directories(install_ + "/" MENDRO_LEVEL_NAME "/PATCHED");
      ASSERT_EQ(mkfifo(work.c_str(), 0444), 0);
    } else {
      fs::remove(module);
      if (c.kind == kInstalledFifo) {
        ASSERT_EQ(mkfifo(module.c_str(), 0644), 0);
      } else if (c.kind == kInstalledDirectory) {
        fs::create_directory(module);
      } else {
        ASSERT_EQ(symlink("/dev/zero", module.c_str()), 0);
      }
    }
    ProcessResult r = Run();
    // The patch phase's dots and the row are cut off at the failing row.
    EXPECT_EQ(r.output, Banner() + c.phases);
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    // Standard error says why, naming the file: a directory is one, any
    // other file that is not a regular file is said to be what it is, and
    // a FIFO in the work copy's place has no reader (ENXIO), or, for a
    // user the kernel holds to its mode bits (0444), may not be written
    // (EACCES, which the system says first, and which such a file is told
    // as).
    const std::string work = install_ + "/" MENDRO_LEVEL_NAME "/PATCHED/LUMNDUSK.DLL";
    const std::string fifoReason = geteuid() == 0 ? std::strerror(ENXIO) : MSG_REASON_FIFO;
    EXPECT_EQ(r.errors, c.kind == kWorkCopyFifo        ? ReasonLine(work, fifoReason)
                        : c.kind == kInstalledDirectory ? ReasonLine(module, std::strerror(EISDIR))
                        : c.kind == kInstalledFifo      ? ReasonLine(module, MSG_REASON_FIFO)
                                                        : ReasonLine(module, MSG_REASON_DEVICE));
    for (const FileRow& row : kFileRows) {
      if (row.name == std::string("LUMNAXIS.DLL")) continue;
      EXPECT_TRUE(Installed(row.name) == ProductBytes(row.name, FIRST_LEVEL))
          << row.name;
    }
  }
}

// ---- Ordinary users ------------------------------------------------------------

// An unprivileged user to run mendro as, when the test runs as root, and
// the command line that runs `mendro /U` as that user (setpriv); nullptr,
// with *skip saying why, when there is none.
const struct passwd* UnprivilegedUser(std::string* program, std::vector<std::string>* args,
                                      std::string* skip) {
  const struct passwd* user = getpwnam("dev");
  if (user == nullptr) user = getpwnam("nobody");
  if (user == nullptr) {
    *skip = "no unprivileged user to run mendro as";
    return nullptr;
  }
  *program = "/usr/bin/setpriv";
  if (access(program->c_str(), X_OK) != 0) {
    *skip = "setpriv is needed to run mendro as another user";
    return nullptr;
  }
  *args = {"--reuid=" + std::to_string(user->pw_uid), "--regid=" + std::to_string(user->pw_gid),
           "--clear-groups", "--", MENDRO, "/U"};
  return user;
}

// The owner of an installation updates it without privileges, a read-only
// module that carries the archive attribute among them: its backup copy
// keeps both. Run as root, the test hands the drive to an unprivileged user
// and runs mendro as that user.
TEST_F(UpdateTest, OwnerWithoutPrivilegesUpdatesTheirInstallation) {
  const std::string axis = install_ + "/LUMNAXIS.DLL";
  ASSERT_EQ(setxattr(axis.c_str(), "user.DOSATTRIB", "0x20", 4, 0), 0);
  ASSERT_EQ(chmod(axis.c_str(), 0444), 0);
  std::string program = MENDRO;
  std::vector<std::string> args = {"/U"};
  if (geteuid() == 0) {
    std::string skip;
    const struct passwd* user = UnprivilegedUser(&program, &args, &skip);
    if (user == nullptr) GTEST_SKIP() << skip;
    ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
    ASSERT_EQ(lchown(drive_.c_str(), user->pw_uid, user->pw_gid), 0);
    for (const auto& e : fs::recursive_directory_iterator(drive_))
      ASSERT_EQ(lchown(e.path().c_str(), user->pw_uid, user->pw_gid), 0);
  }
  ProcessResult r = RunProcess(program, args, env_, "");
  Fate f;
  f.busy = "LUMNCORE.DLL";
  // The read-only installed module is put in place by replacement.
  std::string updates = UpdateLines(f);
  const std::string axisRow = Row(MSG_UPDATING_ROW, "LUMNAXIS.DLL");
  updates.replace(updates.find(axisRow + MSG_OK), axisRow.size() + sizeof MSG_OK - 1,
                  axisRow + MSG_REPLACED);
  std::string phases = ExportLines() + CheckLines(f) + BackupLines(f) +
                       PatchLines(f) + updates + ScriptLines() + SuccessLines();
  EXPECT_EQ(r.output, Banner() + phases) << r.errors;
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  ExpectLevel2Except(install_, f);

  const std::string copy = install_ + "/" MENDRO_LEVEL_NAME "/LUMNAXIS.DLL";
  EXPECT_TRUE(ReadHostFile(copy) == ProductBytes("LUMNAXIS.DLL", FIRST_LEVEL));
  struct stat st;
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "the copy is read-only";
  char value[16] = {};
  EXPECT_EQ(getxattr(copy.c_str(), "user.DOSATTRIB", value, sizeof value - 1), 4);
  EXPECT_STREQ(value, "0x20");
}

// A recovery batch file that an earlier run left and that cannot be
// withdrawn stops the patch phase before any work copy is rebuilt, naming
// the file with the system's reason, on standard error and in the log.
TEST_F(UpdateTest, ABatchFileThatCannotBeWithdrawnIsNamedWithItsReason) {
  WriteHostFile(install_ + "/" RECOVERY_BATCH_NAME, "an earlier run's batch file\r\n");
  env_["LD_PRELOAD"] = FAULTLIB;
  env_["MENDRO_FAULT_UNLINK"] = install_ + "/" RECOVERY_BATCH_NAME;
  env_["MENDRO_FAULT_ERRNO"] = "EROFS";
  ProcessResult r = Run();
  const std::string fatal = Text(MSG_CANNOT_REMOVE, "C:\\LUMENAR\\" RECOVERY_BATCH_NAME);
  const std::string phases = ExportLines() + CheckLines(Fate()) + BackupLines(Fate()) +
                             MSG_PATCH_HEADING + fatal + MSG_NOTHING_CHANGED;
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  const std::string reason = ReasonLine(install_ + "/" RECOVERY_BATCH_NAME, std::strerror(EROFS));
  EXPECT_EQ(r.errors, reason);
  EXPECT_EQ(MaskTimestamps(Log()),
            CrLf(kHeader + WithReasonsAfter(phases, fatal, reason) + LogEnd(EXIT_FAILED)));
}

// A user who may read the installation but not add to it (one owned by
// root, run by an ordinary user): the run stops before any file is
// written, and the reason given is the refusal, not a file that then
// could not be found. Run as root, the test runs mendro as an unprivileged
// user; run as one, it takes its own write permission away.
TEST_F(UpdateTest, AUserWhoMayNotWriteTheInstallationIsToldWhy) {
  std::string program = MENDRO;
  std::vector<std::string> args = {"/U"};
  if (geteuid() == 0) {
    std::string skip;
    if (UnprivilegedUser(&program, &args, &skip) == nullptr) GTEST_SKIP() << skip;
    ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
  } else {
    ASSERT_EQ(chmod(install_.c_str(), 0555), 0);
  }
  ProcessResult r = RunProcess(program, args, env_, "");
  chmod(install_.c_str(), 0755);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_NE(r.errors.find(": " + std::string(std::strerror(EACCES)) + "\n"), std::string::npos)
      << r.errors;
  EXPECT_EQ(r.errors.find(std::strerror(ENOENT)), std::string::npos) << r.errors;
  EXPECT_EQ(r.output.find(".PAT"), std::string::npos) << r.output;
  // The write test finds it before anything is created.
  EXPECT_NE(r.output.find(Text(MSG_CANNOT_WRITE_IN, "C:\\LUMENAR")), std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(install_ + "/" MENDRO_LEVEL_NAME));
  for (const FileRow& row : kFileRows)
    EXPECT_TRUE(Installed(row.name) == ProductBytes(row.name, FIRST_LEVEL)) << row.name;
}

// A copy of mendro with a payload of the test's own: the payload folder
// (description and scripts) copied, changed, and bound as the build binds
// it, with the files of payload/ and then the build's patches found after
// the folder's own files.
class RebindTest : public UpdateTest {
 protected:
  std::string CopyPayload() {
    std::string dir = tmp_.path() + "/payload";
    fs::create_directories(dir);
    fs::copy_file(kPayloadSource + "/mendro.rc", dir + "/mendro.rc");
    fs::copy(kPayloadSource + "/scripts", dir + "/scripts");
    return dir;
  }
  // A new revision of the product file name, in a folder of its own: the
  // installed file with bytes edited, inserted and cut. Returns the folder.
  std::string NextRevision(const std::string& name) {
    const std::string installed = ProductBytes(name, FIRST_LEVEL);
    EXPECT_GT(installed.size(), 10000u);
    std::string next = installed;
    next.replace(installed.size() / 90, 16, "next level, ours");
    next.insert(installed.size() * 4 / 9, std::string(333, '\x5A'));
    next.erase(installed.size() * 2 / 3, 1234);
    const std::string newDir = tmp_.path() + "/next";
    fs::create_directories(newDir);
    WriteHostFile(newDir + "/" + name, next);
    return newDir;
  }
  // The build's bind step (payload/bind.cmake) on a copy of mendro. A
  // payload damaged on purpose, which the check and rcbind refuse, is bound
  // by the tests' own binder, which judges nothing.
  std::string Bind(const std::string& dir, bool check = true) {
    std::string exe = tmp_.path() + "/mendro";
    if (!check) {
      ProcessResult bound = RunProcess(
          BIND_UNJUDGED, {"-I", kPayloadSource, "-I", kPayload, dir + "/mendro.rc", MENDRO, exe}, {}, "");
      EXPECT_EQ(bound.exitStatus, 0) << bound.errors;
      fs::permissions(exe, fs::perms::owner_all);
      return exe;
    }
    std::vector<std::string> args = {"-I", kPayloadSource, "-I", kPayload};
    for (const std::string& arg : AgainstEveryEarlierLevel()) args.push_back(arg);
    args.push_back(dir + "/mendro.rc");
    ProcessResult checked = RunProcess(CHECK_PAYLOAD, args, {}, "");
    EXPECT_EQ(checked.exitStatus, TOOL_EXIT_OK) << checked.errors;
    ProcessResult bound =
        RunProcess(RCBIND, {"-I", kPayloadSource, "-I", kPayload, dir + "/mendro.rc", MENDRO, "-o", exe}, {}, "");
    EXPECT_EQ(bound.exitStatus, TOOL_EXIT_OK) << bound.errors;
    return exe;
  }
  std::string Rebind(void (*change)(const std::string& dir)) {
    std::string dir = CopyPayload();
    change(dir);
    return Bind(dir, false);
  }
  // A copy of mendro as built, in the test's folder.
  std::string CopyProgram() {
    std::string exe = tmp_.path() + "/mendro";
    fs::copy_file(MENDRO, exe);
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
  }
};

// A run that stops before anything is installed: how it is arranged, what
// it prints after the banner (progress dots aside) and what stays in the
// work directory. Every case leaves the installation as it was and logs
// its transcript.
struct StopScenario {
  const char* name;
  // Prepares the run and returns the program to run.
  std::string (*arrange)(class StopTest& test);
  std::string (*transcript)();
  std::vector<std::string> (*workFiles)();
  // Stopped once the log is set: the transcript is logged.
  bool logged = true;
  // The host file that standard error names with the system's reason, and
  // the text of the transcript that the reason follows in the log; none
  // when the stop comes from no system call.
  std::string (*failing)(const StopTest& test) = nullptr;
  std::string (*explained)() = nullptr;
  int error = 0;
};

void PrintTo(const StopScenario& s, std::ostream* os) { *os << s.name; }

class StopTest : public RebindTest,
                 public ::testing::WithParamInterface<StopScenario> {
 public:
  using RebindTest::CopyProgram;
  using RebindTest::Rebind;
  using UpdateTest::env_;
  using UpdateTest::install_;

  // The work directory fills up once `bytes` bytes have gone into it.
  std::string FillWorkDirectoryAfter(long bytes) {
    env_["LD_PRELOAD"] = FAULTLIB;
    env_["MENDRO_FAULT_FULL"] = install_ + "/" MENDRO_LEVEL_NAME "/PATCHED/*";
    env_["MENDRO_FAULT_FULL_AFTER"] = std::to_string(bytes);
    return MENDRO;
  }
  // What the scenario leaves in the work directory, checked by the case.
  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    if (!fs::is_directory(install_ + "/" MENDRO_LEVEL_NAME "/PATCHED")) return names;
    for (const auto& e : fs::directory_iterator(install_ + "/" MENDRO_LEVEL_NAME "/PATCHED"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

long PatchSize(const char* fileName) {
  return long(fs::file_size(PatchPathOf(fileName)));
}

TEST_P(StopTest, StopsWithTheInstallationUntouched) {
  const StopScenario& s = GetParam();
  const std::string program = s.arrange(*this);
  ProcessResult r = Run(program);
  // A stop in the phases ends on the run's word that nothing was changed.
  const std::string phases = s.transcript() + (s.logged ? MSG_NOTHING_CHANGED : "");
  EXPECT_EQ(WithoutDots(r.output), Banner() + phases);
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  std::string reason;
  if (s.failing) reason = ReasonLine(s.failing(*this), std::strerror(s.error));
  EXPECT_EQ(r.errors, reason);
  const std::string logged =
      s.failing ? WithReasonsAfter(phases, s.explained(), reason) : phases;
  EXPECT_EQ(MaskTimestamps(Log()), s.logged ? CrLf(kHeader + logged + LogEnd(EXIT_FAILED)) : "");
  for (const FileRow& row : kFileRows)
    EXPECT_TRUE(Installed(row.name) == ProductBytes(row.name, FIRST_LEVEL)) << row.name;
  EXPECT_EQ(WorkFiles(), s.workFiles());
  EXPECT_FALSE(fs::exists(install_ + "/" RECOVERY_BATCH_NAME));
}

std::vector<std::string> NoWorkFiles() { return {}; }

// What a mendro whose payload the verdict refuses says after its banner:
// the refusal, the advice, and that nothing was changed.
std::string DamagedMendro(const std::string& refusal) {
  return Text(MSG_MENDRO_DAMAGED, refusal.c_str()) + MSG_MENDRO_DAMAGED_ADVICE +
         MSG_NOTHING_CHANGED;
}

std::string CannotCreateText(const std::string& directory) {
  return Text(MSG_CANNOT_CREATE_DIRECTORY, directory.c_str());
}



const StopScenario kStopScenarios[] = {
    // A payload that the verdict refuses stops the run before the user is
    // asked and before anything is created or logged, naming the resource
    // and what is wrong with it (product/payload_verdict.h).
    {"PatchThatIsNoTvxFileIsRefusedUpFront",
     [](StopTest& test) {
       return test.Rebind([](const std::string& dir) {
         WriteHostFile(dir + "/LUMNAXIS.PAT", std::string(200, 'x'));
       });
     },
     [] { return DamagedMendro("resource 1000 (LUMNAXIS.DLL) is not a TVX 1.50 patch"); },
     NoWorkFiles, false},
    // The patch of another row bound under LUMNAXIS.DLL's id: the run
    // names the payload, not the user's file, as what is wrong.
    {"PatchOfAnotherRowIsRefusedUpFront",
     [](StopTest& test) {
       return test.Rebind([](const std::string& dir) {
         WriteHostFile(dir + "/LUMNAXIS.PAT", ReadHostFile(PatchPathOf("LUMNBRIM.DLL")));
       });
     },
     [] {
       return DamagedMendro(
           "resource 1000 (LUMNAXIS.DLL) makes 'LUMNBRIM.DLL', not LUMNAXIS.DLL");
     },
     NoWorkFiles, false},
    // A patch that records NEW checksum 0 would find its missing work copy
    // already patched and leave nothing to install.
    {"PatchOfNewChecksumZeroIsRefusedUpFront",
     [](StopTest& test) {
       return test.Rebind([](const std::string& dir) {
         std::string patch = ReadHostFile(PatchPathOf("LUMNAXIS.DLL"));
         patch.replace(TVX_OFS_NEW_CRC, 4, 4, '\0');
         WriteHostFile(dir + "/LUMNAXIS.PAT", patch);
       });
     },
     [] {
       return DamagedMendro(
           "resource 1000 (LUMNAXIS.DLL) records NEW checksum 00000000, which a missing "
           "LUMNAXIS.DLL has too: the update would find no file to install");
     },
     NoWorkFiles, false},
    {"UnloadableResourceIsRefusedUpFront",
     [](StopTest& test) {
       std::string exe = test.Rebind([](const std::string&) {});
       // Damage the bytes of the first patch inside the bound program.
       std::string image = ReadHostFile(exe);
       std::string patch = ReadHostFile(PatchPathOf("LUMNAXIS.DLL"));
       size_t at = image.rfind(patch);
       EXPECT_NE(at, std::string::npos);
       if (at != std::string::npos) image[at + patch.size() / 2] ^= 0x5A;
       WriteHostFile(exe, image);
       return exe;
     },
     [] {
       return DamagedMendro(
           "resource 1000 (LUMNAXIS.DLL) cannot be loaded: its bytes do not match their "
           "checksum");
     },
     NoWorkFiles, false},
    // The work directory fills up while the third patch is written out: the
    // export stops, and the half-written patch file is removed; the two
    // written before it stay.
    {"DiskFullDuringExport",
     [](StopTest& test) {
       return test.FillWorkDirectoryAfter(PatchSize("LUMNAXIS.DLL") +
                                          PatchSize("LUMNBRIM.DLL") + 1000);
     },
     [] {
       return MSG_EXPORT_HEADING + Row(MSG_EXPORTING_ROW, "LUMNAXIS.DLL") + MSG_OK +
           Row(MSG_EXPORTING_ROW, "LUMNBRIM.DLL") + MSG_OK + Row(MSG_EXPORTING_ROW, "LUMNCORE.DLL") +
           Text(MSG_CANNOT_WRITE, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNCORE.PAT") +
           DiskFullText(MSG_RERUN_UPDATE) + MSG_IO_ERROR;
     },
     [] { return std::vector<std::string>{"LUMNAXIS.PAT", "LUMNBRIM.PAT"}; }, true,
     [](const StopTest& test) {
       return test.install_ + "/" MENDRO_LEVEL_NAME "/PATCHED/LUMNCORE.PAT";
     },
     [] { return Text(MSG_CANNOT_WRITE, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNCORE.PAT"); },
     ENOSPC},
    // The work directory fills up while the first new file is rebuilt: the
    // engine finds NEW corrupt (code 9) and leaves it in place, as it does
    // with every NEW that fails its checksum; the run deletes the patch
    // files. The next run deletes that work copy before rebuilding it.
    // Standard error and the log name the work copy and the full disk.
    {"DiskFullDuringPatching",
     [](StopTest& test) {
       long patches = 0;
       for (const FileRow& row : kFileRows)
         if (row.patched()) patches += PatchSize(row.name);
       return test.FillWorkDirectoryAfter(patches + 64 * 1024);
     },
     [] {
       Fate f;
       return ExportLines() + CheckLines(f) + BackupLines(f) +
              MSG_PATCH_HEADING + Row(MSG_PATCHING_ROW, "LUMNAXIS.DLL") + MSG_PATCH_ERROR +
              PatchErrorBlock(9, std::string(kBackup) + "\\PATCHED\\LUMNAXIS.PAT",
                              "General failure: NEW file corrupted!") +
              DiskFullText(MSG_RERUN_UPDATE);
     },
     [] { return std::vector<std::string>{"LUMNAXIS.DLL"}; }, true,
     [](const StopTest& test) {
       return test.install_ + "/" MENDRO_LEVEL_NAME "/PATCHED/LUMNAXIS.DLL";
     },
     [] {
       return PatchErrorBlock(9, std::string(kBackup) + "\\PATCHED\\LUMNAXIS.PAT",
                              "General failure: NEW file corrupted!");
     },
     ENOSPC},
    // A file where the backup directory should be: no directory can be
    // made, and the first phase that writes into it stops.
    {"BackupDirectoryCannotBeCreated",
     [](StopTest& test) {
       WriteHostFile(test.install_ + "/" MENDRO_LEVEL_NAME, "in the way");
       return std::string(MENDRO);
     },
     // Found by the write test before anything is created.
     [] { return Text(MSG_CANNOT_WRITE_IN, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME); },
     NoWorkFiles, false,
     [](const StopTest& test) { return test.install_ + "/" MENDRO_LEVEL_NAME; },
     [] { return Text(MSG_CANNOT_WRITE_IN, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME); }, ENOTDIR},
    // The same with a file where the work directory should be.
    {"WorkDirectoryCannotBeCreated",
     [](StopTest& test) {
       fs::create_directory(test.install_ + "/" MENDRO_LEVEL_NAME);
       WriteHostFile(test.install_ + "/" MENDRO_LEVEL_NAME "/PATCHED", "in the way");
       return std::string(MENDRO);
     },
     [] { return Text(MSG_CANNOT_WRITE_IN, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED"); },
     NoWorkFiles, false,
     [](const StopTest& test) { return test.install_ + "/" MENDRO_LEVEL_NAME "/PATCHED"; },
     [] { return Text(MSG_CANNOT_WRITE_IN, "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED"); },
     ENOTDIR},
    // A user who may not add to the installation directory (a root-owned
    // one run as an ordinary user): creating the backup directory is
    // refused, and that is the reason given, not a patch that cannot be
    // written into a folder that is not there.
    {"BackupDirectoryRefused",
     [](StopTest& test) {
       test.env_["LD_PRELOAD"] = FAULTLIB;
       test.env_["MENDRO_FAULT_MKDIR"] = "*/" MENDRO_LEVEL_NAME;
       test.env_["MENDRO_FAULT_MKDIR_ERRNO"] = "EACCES";
       return std::string(MENDRO);
     },
     [] { return CannotCreateText(kBackup); }, NoWorkFiles, true,
     [](const StopTest& test) { return test.install_ + "/" MENDRO_LEVEL_NAME; },
     [] { return CannotCreateText(kBackup); }, EACCES},
    // The payload is proven whole before the run goes ahead: a binding cut
    // at its end loses its last script, and the run stops before anything
    // is created.
    {"CutBindingIsRefusedUpFront",
     [](StopTest& test) {
       std::string exe = test.CopyProgram();
       fs::resize_file(exe, fs::file_size(exe) - 10);
       return exe;
     },
     [] {
       return DamagedMendro(
           "resource 10005 (bundle.cmd) cannot be loaded: its bytes do not match their "
           "checksum");
     },
     NoWorkFiles, false},
};

INSTANTIATE_TEST_SUITE_P(
    Runs, StopTest, ::testing::ValuesIn(kStopScenarios),
    [](const ::testing::TestParamInfo<StopScenario>& info) {
      return std::string(info.param.name);
    });

// The first row with a patch whose file is large enough for NextRevision.
const FileRow& LargePatchedRow() {
  for (const FileRow& row : kFileRows)
    if (row.patched() && fs::file_size(kInstalled + "/" + row.name) > 10000) return row;
  return kFileRows[0];
}

// The number of the description's line that binds row's patch, or 0.
int DescriptionLine(const std::string& dir, const FileRow& row) {
  const std::string rc = ReadHostFile(dir + "/mendro.rc");
  const size_t at = rc.find("RESOURCE 256 " + std::to_string(row.resourceId) + " ");
  if (at == std::string::npos) return 0;
  return int(std::count(rc.begin(), rc.begin() + long(at), '\n')) + 1;
}

// The README's "Making the next update level", step 2 done with OLD and
// NEW swapped: the build's check applies the patch to the installed file
// and refuses it, naming the line and the engine's reason, before any
// customer would meet "difference error occurred".
TEST_F(RebindTest, NextLevelWithOldAndNewSwappedIsRefusedByTheBuild) {
  const FileRow& row = LargePatchedRow();
  const std::string name = row.name;
  const std::string patchName = BaseName(name) + ".PAT";
  const std::string newDir = NextRevision(name);
  const std::string dir = CopyPayload();
  ProcessResult made = RunProcess(TVX, {"diff", newDir + "/" + name, kInstalled + "/" + name,
                                        dir + "/" + patchName},
                                  {}, "");
  ASSERT_EQ(made.exitStatus, TOOL_EXIT_OK) << made.errors;
  const int line = DescriptionLine(dir, row);

  std::vector<std::string> args = {"-I", kPayloadSource, "-I", kPayload};
  for (const std::string& arg : AgainstEveryEarlierLevel()) args.push_back(arg);
  args.push_back(dir + "/mendro.rc");
  ProcessResult checked = RunProcess(CHECK_PAYLOAD, args, {}, "");
  EXPECT_EQ(checked.exitStatus, TOOL_EXIT_FAILED);
  // The swap is named: the installed file is the NEW the patch builds.
  const std::string crcs = "(CRC-32 " + CrcText(ReadHostFile(kInstalled + "/" + name)) +
                           ") from another revision (CRC-32 " +
                           CrcText(ReadHostFile(newDir + "/" + name)) + ")";
  EXPECT_EQ(checked.errors, "check_payload: " + dir + "/mendro.rc:" + std::to_string(line) +
                                ": OLD and NEW swapped: " + patchName + " builds " + kInstalled +
                                "/" + name + " " + crcs + " (Incorrect OLD file!)\n");
  // Without an installed revision the proof is skipped, and said so.
  ProcessResult unproven =
      RunProcess(CHECK_PAYLOAD, {"-I", kPayloadSource, "-I", kPayload, dir + "/mendro.rc"}, {}, "");
  EXPECT_EQ(unproven.exitStatus, TOOL_EXIT_OK) << unproven.errors;
  EXPECT_EQ(unproven.output,
            "check_payload: skipped proving the patches against the installed revision: no "
            "--against DIR given\n");
}

// The README's "Making the next update level", step by step, for a file
// that the payload leaves alone: the product file gets a new revision of the
// test's own, its patch is made with tvx diff beside the description, the
// description gets its line, and the build's bind step makes a mendro that
// updates that file along with the rest.
TEST_F(RebindTest, NextLevelMadeAsTheReadmeSaysUpdatesTheChangedFile) {
  const FileRow& row = LargePatchedRow();
  const std::string name = row.name;
  const std::string patchName = BaseName(name) + ".PAT";

  // 1. The new revision: the file with bytes edited, inserted and cut.
  const std::string newDir = NextRevision(name);
  const std::string next = ReadHostFile(newDir + "/" + name);

  // 2. The patch, named after the file's base name, beside the description.
  const std::string dir = CopyPayload();
  ProcessResult made = RunProcess(TVX, {"diff", kInstalled + "/" + name,
                                        newDir + "/" + name, dir + "/" + patchName},
                                  {}, "");
  ASSERT_EQ(made.exitStatus, TOOL_EXIT_OK) << made.errors;

  // 3. Its line under the id of the file's row is there already: the
  // description's folder comes before the build's, so the new patch is
  // the one bound.
  ASSERT_GT(DescriptionLine(dir, row), 0);

  // 4. Bound as the build binds.
  const std::string exe = Bind(dir);

  ProcessResult r = Run(exe);
  Fate f;
  f.busy = "LUMNCORE.DLL";
  f.alsoPatched = {name};
  f.patchDir = dir;
  std::string phases = ExportLines(f) + CheckLines(f) + BackupLines(f) +
                       PatchLines(f) + UpdateLines(f) + ScriptLines() + SuccessLines();
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  EXPECT_EQ(MaskTimestamps(Log()), CrLf(kHeader + WithoutDots(phases) + LogEnd(EXIT_DONE)));
  EXPECT_TRUE(Installed(name) == next);
  for (const FileRow& row : kFileRows) {
    if (row.name == name) continue;
    EXPECT_TRUE(Installed(row.name) ==
                ProductBytes(row.name, row.patched() ? kNewLevel : FIRST_LEVEL))
        << row.name;
  }
}

// A read error on the executable, at any one of its reads, makes a resource
// unloadable and stops the run with "Can't get resource"; it never installs
// a file the payload did not carry whole. The sweep ends with the first
// read number that the run never reached, and that run completes.
TEST_F(RebindTest, AReadErrorOnThePayloadNeverInstallsACutFile) {
  const std::string exe = CopyProgram();
  Fate f;
  f.busy = "LUMNCORE.DLL";
  const std::string success = Banner() + SuccessfulRunLines(f);
  int failedRuns = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("read " + std::to_string(nth));
    fs::remove_all(install_);
    SetUp();
    env_["LD_PRELOAD"] = FAULTLIB;
    env_["MENDRO_FAULT_READ"] = exe;
    env_["MENDRO_FAULT_READ_NTH"] = std::to_string(nth);
    env_["MENDRO_FAULT_READ_ERRNO"] = "EIO";
    const std::string failedReads = tmp_.path() + "/failed-reads";
    fs::remove(failedReads);
    env_["MENDRO_FAULT_READ_LOG"] = failedReads;
    ProcessResult r = Run(exe);
    for (const ScriptRow& s : kScriptRows) {
      std::string installed = Installed(s.name);
      EXPECT_TRUE(installed == ProductBytes(s.name, FIRST_LEVEL) ||
                  installed == ProductBytes(s.name, kNewLevel))
          << s.name;
    }
    if (!fs::exists(failedReads)) {
      EXPECT_EQ(r.output, success);
      EXPECT_EQ(r.exitStatus, EXIT_DONE);
      break;
    }
    // A read that the already-at-the-level question made only looked: the
    // run goes on, reads the payload again, and completes whole.
    if (r.exitStatus == EXIT_DONE) {
      EXPECT_EQ(r.output, success);
      continue;
    }
    ++failedRuns;
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    // Before the run goes ahead the payload's verdict says so; a read
    // that fails later stops the phase that made it.
    EXPECT_TRUE(r.output.find("\nThis copy of mendro is damaged: ") != std::string::npos ||
                r.output.find("\nFatal error.  Can't get resource ") != std::string::npos)
        << r.output;
    ASSERT_LT(nth, 400) << "the run never got past its reads";
  }
  // The table, the patches and the scripts are read in the export phase,
  // and the scripts once more when they are installed.
  EXPECT_GE(failedRuns, PatchedRowCount() + 2 * kScriptRowCount);
}

}  // namespace
