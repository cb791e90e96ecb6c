// The shipped mendro, with its payload bound, updating sample installations
// on temporary drives: whole console transcripts, whole logs and the
// resulting files, byte for byte.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/messages.h"
#include "tests/process.h"
#include "tests/support/file_rows.h"

namespace fs = std::filesystem;

namespace {

const std::string kPayload = PAYLOAD_DIR;  // patches and revisions
const std::string kPayloadSource = PAYLOAD_SOURCE_DIR;  // description, scripts
const std::string kInstalled = kPayload + "/installed";
const std::string kLevel2 = kPayload + "/level2";

const char* const kInstall = "C:\\LUMENAR";
const char* const kBackup = "C:\\LUMENAR\\Mendro15.2";

// The dots a patched row shows: the engine reports before every block whose
// index is a multiple of (blockCount / 10) + 1.
int Dots(const std::string& patchDir, const std::string& fileName) {
  std::string patch = ReadHostFile(patchDir + "/" + BaseName(fileName) + ".PAT");
  if (patch.size() < 128) return -1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(patch.data());
  uint32_t blocks = p[51] | p[52] << 8 | p[53] << 16 | uint32_t(p[54]) << 24;
  uint32_t interval = blocks / 10 + 1;
  return int((blocks + interval - 1) / interval);
}

const std::string kHeader = kLogHeader;

// How each row fares in one run; the default is a plain success.
struct Fate {
  std::vector<std::string> missing;  // installed files that are absent
  std::string busy;                  // the module put in place by replacement
  // Rows that a payload of the test's own patches beyond level 2, with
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
  return Dots(Contains(f.alsoPatched, r.name) ? f.patchDir : kPayload, r.name);
}

std::string Banner() { return BannerText() + DisplayText(kInstall); }

std::string ExportLines(const Fate& f = Fate()) {
  std::string out = "Exporting file patches....\n";
  for (const FileRow& r : kFileRows)
    out += std::string("\tExporting patch for file ") + r.name + "...." +
           (Patched(r, f) ? "OK\n" : "no patch necessary\n");
  return out;
}

std::string CheckLines(const Fate& f) {
  std::string out = "Checking file versions....\n";
  for (const FileRow& r : kFileRows) {
    out += std::string("\tChecking ") + r.name + "....";
    if (!Patched(r, f)) out += "no patch necessary\n";
    else if (Contains(f.missing, r.name)) out += "file not processed\n";
    else out += "OK\n";
  }
  return out;
}

std::string BackupLines(const Fate& f) {
  std::string out = "Backing up current files....\n";
  for (const FileRow& r : kFileRows)
    out += std::string("\tBacking up ") + r.name + "...." +
           (Contains(f.missing, r.name) ? "not found\n" : "OK\n");
  for (const ScriptRow& s : kScriptRows)
    out += std::string("\tBacking up ") + s.name + "....OK\n";
  return out;
}

bool Updated(const FileRow& r, const Fate& f) {
  return Patched(r, f) && !Contains(f.missing, r.name);
}

std::string PatchLines(const Fate& f) {
  std::string out = "Patching files....\n";
  for (const FileRow& r : kFileRows) {
    out += std::string("\tPatching ") + r.name + "....";
    if (Updated(r, f)) out += std::string(Dots(r, f), '.') + "OK\n";
    else out += "no patch necessary\n";
  }
  return out;
}

std::string UpdateLines(const Fate& f) {
  std::string out = "Updating files....\n";
  for (const FileRow& r : kFileRows) {
    out += std::string("\tUpdating ") + r.name + "....";
    if (!Updated(r, f)) out += "no patch necessary\n";
    else out += (f.busy == r.name ? "Replaced\n" : "OK\n");
  }
  return out;
}

std::string ScriptLines() {
  std::string out = "Updating files....\n";
  for (const ScriptRow& s : kScriptRows)
    out += std::string("\tUpdating file [") + s.name + "]....OK\n";
  return out;
}

std::string SuccessLines() { return SuccessText(kBackup); }

std::string RevisionBlock(const std::string& name) {
  return "difference error occurred\n\a\n\nAn unrecoverable error occurred.\n\n"
         "The file '" + name + "' is not the proper revision.\n"
         "The proper version of Lumenar is not installed to apply this mendro.\n\n"
         "If you have previously applied any private fixes for Lumenar,\n"
         "you must restore the previous versions of files before proceeding.\n\n";
}

// A drive C: with the installed revision in C:\LUMENAR and LUMNCORE.DLL on
// LIBPATH, so the program finds the installation by loading the module
// (and holds that module loaded, as OS/2 would).
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = tmp_.path() + "/c";
    install_ = drive_ + "/LUMENAR";
    fs::create_directories(install_);
    for (const auto& e : fs::directory_iterator(kInstalled))
      fs::copy_file(e.path(), install_ + "/" + e.path().filename().string());
    env_ = {{"OS2_DRIVE_C", drive_}, {"LIBPATH", kInstall}};
  }
  void TearDown() override {
    for (const std::string& m : mounts_) umount2(m.c_str(), MNT_DETACH);
  }

  ProcessResult Run(const std::string& program = MENDRO) {
    return RunProcess(program, {"/U"}, env_, "");
  }
  std::string Installed(const std::string& name) { return ReadHostFile(install_ + "/" + name); }
  std::string Log() { return ReadHostFile(install_ + "/Mendro.Log"); }
  bool Mount(const std::string& dir, long bytes) {
    fs::create_directories(dir);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0,
              ("size=" + std::to_string(bytes)).c_str()) != 0)
      return false;
    mounts_.push_back(dir);
    return true;
  }

  TempDir tmp_;
  std::string drive_, install_;
  std::map<std::string, std::string> env_;
  std::vector<std::string> mounts_;
};

void ExpectLevel2Except(const std::string& install, const Fate& f,
                        const std::vector<std::string>& untouched = {}) {
  for (const FileRow& r : kFileRows) {
    std::string want = Contains(untouched, r.name) || !Updated(r, f)
                           ? ReadHostFile(kInstalled + "/" + r.name)
                           : ReadHostFile(kLevel2 + "/" + r.name);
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
  std::string phases = ExportLines() + CheckLines(f) + BackupLines(f) +
                       PatchLines(f) + UpdateLines(f) + ScriptLines() + SuccessLines();
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(MaskTimestamps(Log()), CrLf(kHeader + WithoutDots(phases)));

  ExpectLevel2Except(install_, f);
  for (const ScriptRow& s : kScriptRows)
    EXPECT_TRUE(Installed(s.name) == ReadHostFile(kPayloadSource + "/scripts/" + s.name))
        << s.name;
  // The backup directory holds the installed revision; the work directory
  // is gone.
  for (const auto& e : fs::directory_iterator(kInstalled)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(ReadHostFile(install_ + "/Mendro15.2/" + name) ==
                ReadHostFile(e.path().string())) << name;
  }
  EXPECT_FALSE(fs::exists(install_ + "/Mendro15.2/PATCHED"));
  EXPECT_FALSE(fs::exists(install_ + "/MENDRO2.CMD"));
}

TEST_F(UpdateTest, SecondRunRefusesTheUpdatedInstallation) {
  ASSERT_EQ(Run().exitStatus, 0);
  std::string firstLog = Log();
  ProcessResult r = Run();
  std::string phases = ExportLines() + "Checking file versions....\n"
                       "\tChecking LUMNAXIS.DLL...." + RevisionBlock("LUMNAXIS.DLL");
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(MaskTimestamps(Log()), MaskTimestamps(firstLog) + CrLf(kHeader + phases));
  Fate f;
  ExpectLevel2Except(install_, f);
  // Every backup of the first run stays, those of the rows that the export
  // drops again among them.
  for (const auto& e : fs::directory_iterator(kInstalled)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(ReadHostFile(install_ + "/Mendro15.2/" + name) ==
                ReadHostFile(e.path().string())) << name;
  }
  // The patch files are cleaned up; the backup directory stays.
  EXPECT_TRUE(fs::is_empty(install_ + "/Mendro15.2/PATCHED"));
}

TEST_F(UpdateTest, MissingFileIsPassedByAndTheRestUpdated) {
  fs::remove(install_ + "/LUMNBRIM.DLL");
  ProcessResult r = Run();
  Fate f;
  f.missing = {"LUMNBRIM.DLL"};
  f.busy = "LUMNCORE.DLL";
  std::string phases = ExportLines() + CheckLines(f) + BackupLines(f) +
                       PatchLines(f) + UpdateLines(f) + ScriptLines() + SuccessLines();
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, 0);
  ExpectLevel2Except(install_, f);
}

TEST_F(UpdateTest, BusyModuleIsReplacedAndItsHolderKeepsTheOldBytes) {
  int holder = open((install_ + "/LUMNAXIS.DLL").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_SH), 0);
  ProcessResult r = Run();
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.output.find("\tUpdating LUMNAXIS.DLL....Replaced\n"), std::string::npos);
  std::string old = ReadHostFile(kInstalled + "/LUMNAXIS.DLL");
  std::string held(old.size() + 1, '\0');
  ssize_t got = pread(holder, &held[0], held.size(), 0);
  held.resize(got < 0 ? 0 : size_t(got));
  EXPECT_TRUE(held == old);
  EXPECT_TRUE(Installed("LUMNAXIS.DLL") == ReadHostFile(kLevel2 + "/LUMNAXIS.DLL"));
  close(holder);
}

std::string WarningLines() { return WarningText(kInstall, kBackup); }

TEST_F(UpdateTest, RefusedCopyAndReplaceLeaveARecoveryBatchFile) {
  env_["LD_PRELOAD"] = FAULTLIB;
  env_["MENDRO_FAULT_RENAME"] = install_ + "/LUMNJADE.DLL";
  ProcessResult r = Run();
  Fate f;
  f.busy = "LUMNCORE.DLL";
  std::string updates = "Updating files....\n";
  std::string batch;
  for (int i = 0; i < 21; ++i) {
    const FileRow& row = kFileRows[i];
    std::string name = row.name;
    if (row.patched())
      batch += std::string("COPY ") + kBackup + "\\PATCHED\\" + name + " " +
               kInstall + "\\" + name + "\nif errorlevel 1 goto error\nERASE " +
               kBackup + "\\PATCHED\\" + name + "\n\n";
    if (i > 9) continue;
    updates += "\tUpdating " + name + "....";
    if (i == 9)
      updates += "replace error (5) occurred\n\nFatal Error.  Could not copy or "
                 "replace file C:\\LUMENAR\\LUMNJADE.DLL.\n";
    else if (!row.patched())
      updates += "no patch necessary\n";
    else
      updates += name == "LUMNCORE.DLL" ? "Replaced\n" : "OK\n";
  }
  batch += "goto end\n\n:error\necho.\necho Fatal error copying file occurred.\n"
           "echo.\n\n:end\n";
  std::string phases = ExportLines() + CheckLines(f) + BackupLines(f) +
                       PatchLines(f) + updates + WarningLines();
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(MaskTimestamps(Log()), CrLf(kHeader + WithoutDots(phases)));
  EXPECT_EQ(ReadHostFile(install_ + "/MENDRO2.CMD"), CrLf(batch));
  // Rows 0 to 8 are in place, the rest untouched; the new files wait in
  // the work directory, the patch files are gone.
  std::vector<std::string> untouched;
  for (int i = 9; i < 21; ++i) untouched.push_back(kFileRows[i].name);
  ExpectLevel2Except(install_, f, untouched);
  for (const FileRow& row : kFileRows) {
    std::string work = install_ + "/Mendro15.2/PATCHED/" + row.name;
    if (row.patched()) {
      EXPECT_TRUE(ReadHostFile(work) == ReadHostFile(kLevel2 + "/" + row.name)) << row.name;
    }
    EXPECT_FALSE(fs::exists(install_ + "/Mendro15.2/PATCHED/" + BaseName(row.name) + ".PAT"));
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
                       "Updating files....\n\tUpdating file [roam.cmd]....I/O error "
                       "occurred\nError.  Could not find copy or replace file roam.cmd.\n";
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, 1);
  ExpectLevel2Except(install_, f);
  EXPECT_TRUE(Installed("roam.cmd") == ReadHostFile(kInstalled + "/roam.cmd"));
  EXPECT_TRUE(Installed("view.cmd") == ReadHostFile(kInstalled + "/view.cmd"));
  EXPECT_FALSE(fs::exists(install_ + "/Mendro15.2/PATCHED/roam.cmd"));
  EXPECT_FALSE(fs::exists(install_ + "/MENDRO2.CMD"));
}

// ---- Nothing is lost ---------------------------------------------------------

// The backup phase's lines up to the row that fails, which ends them.
std::string BackupLinesFailingAt(const std::string& failing) {
  std::string lines = BackupLines(Fate());
  size_t row = lines.find("\tBacking up " + failing + "....OK\n");
  if (row == std::string::npos) return "no row " + failing;
  size_t end = lines.find('\n', row);
  return lines.substr(0, end - 2) + "failed\n";
}

// The user deletes a module after the update; the next run drops its row
// and keeps the only copy of its original revision.
TEST_F(UpdateTest, RerunAfterAFileWasDeletedKeepsItsOriginalCopy) {
  ASSERT_EQ(Run().exitStatus, 0);
  fs::remove(install_ + "/LUMNAXIS.DLL");
  ProcessResult r = Run();
  EXPECT_EQ(r.output, Banner() + ExportLines() +
                          "Checking file versions....\n"
                          "\tChecking LUMNAXIS.DLL....file not processed\n"
                          "\tChecking LUMNBRIM.DLL...." +
                          RevisionBlock("LUMNBRIM.DLL"));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(ReadHostFile(install_ + "/Mendro15.2/LUMNAXIS.DLL") ==
              ReadHostFile(kInstalled + "/LUMNAXIS.DLL"));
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
    const std::string copy = install_ + "/Mendro15.2/" + c.name;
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
    std::string phases = ExportLines() + CheckLines(Fate()) + BackupLinesFailingAt(c.name);
    EXPECT_EQ(r.output, Banner() + phases);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(MaskTimestamps(Log()), CrLf(kHeader + WithoutDots(phases)));
    for (const auto& e : fs::directory_iterator(kInstalled)) {
      std::string name = e.path().filename().string();
      if (name == c.name && c.kind != kRefusedCopy && c.kind != kCopyIsDirectory)
        continue;
      EXPECT_TRUE(Installed(name) == ReadHostFile(e.path().string())) << name;
    }
    EXPECT_FALSE(fs::exists(install_ + "/MENDRO2.CMD"));
    EXPECT_TRUE(fs::is_empty(install_ + "/Mendro15.2/PATCHED"));
  }
}

// A FIFO or a device where an installed module is expected is a file that
// cannot be read: the check ends on its row, never waiting on it. A
// read-only FIFO in a work copy's place cannot be written: the patch phase
// ends on its row.
TEST_F(UpdateTest, SpecialFilesInAFilesPlaceAreUnreadable) {
  const std::string patchBlock =
      "patch error occurred\n\nFatal Error.  Patch file error information:\n"
      "\tError code: 8\n\tFile: C:\\LUMENAR\\Mendro15.2\\PATCHED\\LUMNDUSK.PAT\n"
      "\tError text: Can't create NEW file!\n\n";
  std::string patchLines = PatchLines(Fate());
  patchLines = patchLines.substr(0, patchLines.find("\tPatching LUMNDUSK.DLL....") + 26);
  enum Kind { kInstalledFifo, kInstalledDevice, kWorkCopyFifo };
  const struct {
    Kind kind;
    std::string phases;
  } cases[] = {
      {kInstalledFifo, "Checking file versions....\n\tChecking LUMNAXIS.DLL...." +
                           RevisionBlock("LUMNAXIS.DLL")},
      {kInstalledDevice, "Checking file versions....\n\tChecking LUMNAXIS.DLL...." +
                             RevisionBlock("LUMNAXIS.DLL")},
      {kWorkCopyFifo,
       CheckLines(Fate()) + BackupLines(Fate()) + patchLines + patchBlock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(install_);
    SetUp();
    const std::string module = install_ + "/LUMNAXIS.DLL";
    if (c.kind == kWorkCopyFifo) {
      const std::string work = install_ + "/Mendro15.2/PATCHED/LUMNDUSK.DLL";
      fs::create_directories(install_ + "/Mendro15.2/PATCHED");
      ASSERT_EQ(mkfifo(work.c_str(), 0444), 0);
    } else {
      fs::remove(module);
      if (c.kind == kInstalledFifo) {
        ASSERT_EQ(mkfifo(module.c_str(), 0644), 0);
      } else {
        ASSERT_EQ(symlink("/dev/zero", module.c_str()), 0);
      }
    }
    ProcessResult r = Run();
    // The patch phase's dots and the row are cut off at the failing row.
    EXPECT_EQ(r.output, Banner() + ExportLines() + c.phases);
    EXPECT_EQ(r.exitStatus, 1);
    for (const FileRow& row : kFileRows) {
      if (row.name == std::string("LUMNAXIS.DLL")) continue;
      EXPECT_TRUE(Installed(row.name) == ReadHostFile(kInstalled + "/" + row.name))
          << row.name;
    }
  }
}

// ---- Ordinary users ------------------------------------------------------------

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
    const struct passwd* user = getpwnam("dev");
    if (user == nullptr) user = getpwnam("nobody");
    if (user == nullptr) GTEST_SKIP() << "no unprivileged user to run mendro as";
    program = "/usr/bin/setpriv";
    if (access(program.c_str(), X_OK) != 0)
      GTEST_SKIP() << "setpriv is needed to run mendro as another user";
    ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
    ASSERT_EQ(lchown(drive_.c_str(), user->pw_uid, user->pw_gid), 0);
    for (const auto& e : fs::recursive_directory_iterator(drive_))
      ASSERT_EQ(lchown(e.path().c_str(), user->pw_uid, user->pw_gid), 0);
    args = {"--reuid=" + std::to_string(user->pw_uid),
            "--regid=" + std::to_string(user->pw_gid), "--clear-groups", "--",
            MENDRO, "/U"};
  }
  ProcessResult r = RunProcess(program, args, env_, "");
  Fate f;
  f.busy = "LUMNCORE.DLL";
  // The read-only installed module is put in place by replacement.
  std::string updates = UpdateLines(f);
  updates.replace(updates.find("LUMNAXIS.DLL....OK"), 18, "LUMNAXIS.DLL....Replaced");
  std::string phases = ExportLines() + CheckLines(f) + BackupLines(f) +
                       PatchLines(f) + updates + ScriptLines() + SuccessLines();
  EXPECT_EQ(r.output, Banner() + phases) << r.errors;
  EXPECT_EQ(r.exitStatus, 0);
  ExpectLevel2Except(install_, f);

  const std::string copy = install_ + "/Mendro15.2/LUMNAXIS.DLL";
  EXPECT_TRUE(ReadHostFile(copy) == ReadHostFile(kInstalled + "/LUMNAXIS.DLL"));
  struct stat st;
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "the copy is read-only";
  char value[16] = {};
  EXPECT_EQ(getxattr(copy.c_str(), "user.DOSATTRIB", value, sizeof value - 1), 4);
  EXPECT_STREQ(value, "0x20");
}

// A copy of mendro with a payload of the test's own: the payload folder
// (description and scripts) copied, changed, and bound as the build binds
// it, with the build's patches found after the folder's own files.
class RebindTest : public UpdateTest {
 protected:
  std::string CopyPayload() {
    std::string dir = tmp_.path() + "/payload";
    fs::create_directories(dir);
    fs::copy_file(kPayloadSource + "/mendro.rc", dir + "/mendro.rc");
    fs::copy(kPayloadSource + "/scripts", dir + "/scripts");
    return dir;
  }
  // The build's bind step (payload/bind.cmake) on a copy of mendro; the
  // check of the patches' rows is left out for payloads damaged on purpose.
  std::string Bind(const std::string& dir, bool check = true) {
    std::string exe = tmp_.path() + "/mendro";
    if (check) {
      ProcessResult checked =
          RunProcess(CHECK_PAYLOAD, {"-I", kPayload, dir + "/mendro.rc"}, {}, "");
      EXPECT_EQ(checked.exitStatus, 0) << checked.errors;
    }
    ProcessResult bound =
        RunProcess(RCBIND, {"-I", kPayload, dir + "/mendro.rc", MENDRO, "-o", exe}, {}, "");
    EXPECT_EQ(bound.exitStatus, 0) << bound.errors;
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

// A run that stops before anything is installed: how it is arranged and
// what it prints after the banner. Every case leaves the installation as it
// was and logs its transcript without the dots.
struct StopScenario {
  const char* name;
  // Prepares the run and returns the program to run.
  std::string (*arrange)(class StopTest& test);
  std::string (*transcript)();
};

class StopTest : public RebindTest,
                 public ::testing::WithParamInterface<StopScenario> {
 public:
  using RebindTest::CopyProgram;
  using RebindTest::Rebind;
};

TEST_P(StopTest, StopsWithTheInstallationUntouched) {
  const StopScenario& s = GetParam();
  const std::string program = s.arrange(*this);
  ProcessResult r = Run(program);
  const std::string phases = s.transcript();
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(MaskTimestamps(Log()), CrLf(kHeader + WithoutDots(phases)));
  for (const FileRow& row : kFileRows)
    EXPECT_TRUE(Installed(row.name) == ReadHostFile(kInstalled + "/" + row.name)) << row.name;
}

const StopScenario kStopScenarios[] = {
    {"DamagedPatchStopsTheRevisionCheck",
     [](StopTest& test) {
       return test.Rebind([](const std::string& dir) {
         WriteHostFile(dir + "/LUMNAXIS.PAT", std::string(200, 'x'));
       });
     },
     [] {
       return ExportLines() +
              "Checking file versions....\n\tChecking LUMNAXIS.DLL....read "
              "error occurred\n\nError, TVX_ReadHead() -1, C:\\LUMENAR\\"
              "Mendro15.2\\PATCHED\\LUMNAXIS.PAT, error 'OK!'\n";
     }},
    {"UnloadableResourceStopsTheExport",
     [](StopTest& test) {
       std::string exe = test.Rebind([](const std::string&) {});
       // Damage the bytes of the first patch inside the bound program.
       std::string image = ReadHostFile(exe);
       std::string patch = ReadHostFile(kPayload + "/LUMNAXIS.PAT");
       size_t at = image.rfind(patch);
       EXPECT_NE(at, std::string::npos);
       if (at != std::string::npos) image[at + patch.size() / 2] ^= 0x5A;
       WriteHostFile(exe, image);
       return exe;
     },
     [] {
       return std::string(
           "Exporting file patches....\n\tExporting patch for file "
           "LUMNAXIS.DLL....\nFatal error.  Can't get resource 1000 for "
           "export.\nI/O error occurred\n");
     }},
    // The payload is proven whole in the export phase: a binding cut at its
    // end loses its last script, and the run stops before any file is
    // touched.
    {"CutBindingStopsTheExport",
     [](StopTest& test) {
       std::string exe = test.CopyProgram();
       fs::resize_file(exe, fs::file_size(exe) - 10);
       return exe;
     },
     [] {
       return ExportLines() +
              "\nFatal error.  Can't get resource 10005 for export.\n";
     }},
};

INSTANTIATE_TEST_SUITE_P(
    Runs, StopTest, ::testing::ValuesIn(kStopScenarios),
    [](const ::testing::TestParamInfo<StopScenario>& info) {
      return std::string(info.param.name);
    });

// The README's "Making the next update level", step by step, for a file
// that level 2 leaves alone: the product file gets a new revision of the
// test's own, its patch is made with tvx diff beside the description, the
// description gets its line, and the build's bind step makes a mendro that
// updates that file along with the rest.
TEST_F(RebindTest, NextLevelMadeAsTheReadmeSaysUpdatesTheChangedFile) {
  // 1. The new revision: LUMNEDGE.DLL with bytes edited, inserted and cut.
  std::string edge = ReadHostFile(kInstalled + "/LUMNEDGE.DLL");
  ASSERT_GT(edge.size(), 70000u);
  std::string next = edge;
  next.replace(1000, 16, "next level, ours");
  next.insert(40000, std::string(333, '\x5A'));
  next.erase(60000, 1234);
  const std::string newDir = tmp_.path() + "/next";
  fs::create_directories(newDir);
  WriteHostFile(newDir + "/LUMNEDGE.DLL", next);

  // 2. The patch, named after the file's base name, beside the description.
  const std::string dir = CopyPayload();
  ProcessResult made = RunProcess(TVX, {"diff", kInstalled + "/LUMNEDGE.DLL",
                                        newDir + "/LUMNEDGE.DLL", dir + "/LUMNEDGE.PAT"},
                                  {}, "");
  ASSERT_EQ(made.exitStatus, 0) << made.errors;

  // 3. Its line under the id of the file's row.
  WriteHostFile(dir + "/mendro.rc",
                ReadHostFile(dir + "/mendro.rc") + "RESOURCE 256 1004 LUMNEDGE.PAT\n");

  // 4. Bound as the build binds.
  const std::string exe = Bind(dir);

  ProcessResult r = Run(exe);
  Fate f;
  f.busy = "LUMNCORE.DLL";
  f.alsoPatched = {"LUMNEDGE.DLL"};
  f.patchDir = dir;
  std::string phases = ExportLines(f) + CheckLines(f) + BackupLines(f) +
                       PatchLines(f) + UpdateLines(f) + ScriptLines() + SuccessLines();
  EXPECT_EQ(r.output, Banner() + phases);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(MaskTimestamps(Log()), CrLf(kHeader + WithoutDots(phases)));
  EXPECT_TRUE(Installed("LUMNEDGE.DLL") == next);
  for (const FileRow& row : kFileRows) {
    if (std::string(row.name) == "LUMNEDGE.DLL") continue;
    EXPECT_TRUE(Installed(row.name) ==
                ReadHostFile((row.patched() ? kLevel2 : kInstalled) + "/" + row.name))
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
  const std::string success = Banner() + ExportLines() + CheckLines(f) +
                              BackupLines(f) + PatchLines(f) + UpdateLines(f) +
                              ScriptLines() + SuccessLines();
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
      EXPECT_TRUE(installed == ReadHostFile(kInstalled + "/" + s.name) ||
                  installed == ReadHostFile(kPayloadSource + "/scripts/" + s.name))
          << s.name;
    }
    if (!fs::exists(failedReads)) {
      EXPECT_EQ(r.output, success);
      EXPECT_EQ(r.exitStatus, 0);
      break;
    }
    ++failedRuns;
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.output.find("\nFatal error.  Can't get resource "), std::string::npos)
        << r.output;
    ASSERT_LT(nth, 400) << "the run never got past its reads";
  }
  // The table, the 17 patches and the six scripts are read in the export
  // phase, and the scripts once more when they are installed.
  EXPECT_GE(failedRuns, 17 + 6 + 6);
}

// The work directory on a small tmpfs drive that fills up.
TEST_F(UpdateTest, DiskFullDuringExportStopsCleanly) {
  if (!Mount(install_ + "/Mendro15.2/PATCHED", 64 * 1024))
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  ProcessResult r = Run();
  EXPECT_EQ(r.exitStatus, 1);
  size_t cant = r.output.find("\nFatal error.  Can't write 'C:\\LUMENAR\\Mendro15.2\\PATCHED\\");
  ASSERT_NE(cant, std::string::npos) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - 19), "I/O error occurred\n");
  // The patch that did not fit is not left half written.
  std::string name = r.output.substr(cant + 49);
  name = name.substr(0, name.find('\''));
  EXPECT_FALSE(fs::exists(install_ + "/Mendro15.2/PATCHED/" + name)) << name;
  for (const FileRow& row : kFileRows)
    EXPECT_TRUE(Installed(row.name) == ReadHostFile(kInstalled + "/" + row.name)) << row.name;
}

TEST_F(UpdateTest, DiskFullDuringPatchingStopsCleanly) {
  long patches = 0;
  for (const auto& e : fs::directory_iterator(kPayload))
    if (e.path().extension() == ".PAT") patches += long(e.file_size()) + 4096;
  if (!Mount(install_ + "/Mendro15.2/PATCHED", patches + 64 * 1024))
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  ProcessResult r = Run();
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.output.find("patch error occurred\n\nFatal Error.  Patch file error "
                          "information:\n\tError code: "),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Updating files"), std::string::npos);
  for (const FileRow& row : kFileRows)
    EXPECT_TRUE(Installed(row.name) == ReadHostFile(kInstalled + "/" + row.name)) << row.name;
}

}  // namespace
