// The safeguards of the shipped programs seen from outside: a flush, an
// extended attribute, the copy of a file's metadata, the room on the disk
// or a tool's output taken away through the fault library. Each run must
// refuse or stop with a message that says what happened, leave every file
// old or new, and leave an installation that the next run finishes.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/installation.h"
#include "tests/product/messages.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/tmpfs_mount.h"
#include "tools/exit_status.h"
#include "update/exit_status.h"

namespace fs = std::filesystem;

namespace {

using Faults = std::map<std::string, std::string>;

const char kNothingChanged[] = MSG_NOTHING_CHANGED;
const std::string kDiskFull = DiskFullText(MSG_RERUN_UPDATE);
const std::string kNoRoom = MSG_NO_ROOM_FOR_UPDATE;

// Nothing torn or lost, and the next run finishes the update with the
// usual transcript.
void ExpectNextRunFinishes(const Installation& inst) {
  EXPECT_EQ(Damage(inst), std::vector<std::string>{});
  const ProcessResult again = inst.Run();
  EXPECT_EQ(again.exitStatus, EXIT_DONE);
  EXPECT_EQ(again.output, CleanRuns().update.output);
  EXPECT_EQ(Unfinished(inst), std::vector<std::string>{});
}

void ExpectAllOriginal(const Installation& inst) {
  for (const Revisions& f : Product()) EXPECT_TRUE(inst.Read(f.name) == f.original) << f.name;
}

class SafeguardTest : public ::testing::Test {
 protected:
  // Where there is a memory file system the runs work there: flushing is
  // most of a run's time.
  ScopedEnv memory_{"TMPDIR", access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm"
                                                                    : std::getenv("TMPDIR")};
};

// A flush that fails at product level: before the first replacement the run
// is refused, naming the file, with nothing changed; at a replacement the
// run stops and the next one finishes it.
TEST_F(SafeguardTest, AFailedFlushStopsTheRunAndTheNextOneFinishes) {
  const struct {
    const char* what;
    const char* fsync;  // the paths whose fsync fails
    std::string said;   // in the run's output
    bool refused;       // before anything was replaced
  } cases[] = {
      // First needed for the backup directory's name, in it.
      {"installation directory", "*/LUMENAR",
       NotOnDiskText("C:\\LUMENAR\\" MENDRO_LEVEL_NAME) + kNothingChanged, true},
      {"recovery batch file", "*/" RECOVERY_BATCH_NAME "*",
       NotOnDiskText("C:\\LUMENAR\\" RECOVERY_BATCH_NAME) + kNothingChanged, true},
      {"backup's record, in place", "*/BACKUP.LST",
       NotOnDiskText("C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\BACKUP.LST") + kNothingChanged, true},
      {"marker", "*/UPDATING.RUN*",
       NotOnDiskText("C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\UPDATING.RUN") + kNothingChanged, true},
      {"installed file", "*/LUMENAR/LUMNJADE.DLL*",
       CannotReplaceText("C:\\LUMENAR\\LUMNJADE.DLL"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    const ProcessResult r = inst.Run({{"MENDRO_FAULT_FSYNC", c.fsync}, {"MENDRO_FAULT_ERRNO", "EIO"}});
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    if (c.refused) {
      ExpectAllOriginal(inst);
      EXPECT_FALSE(inst.Exists(kMarker));
      EXPECT_FALSE(inst.Exists(kBatch));
    } else {
      EXPECT_TRUE(inst.Exists(kMarker));
      // The run's last word: running it again finishes the update.
      EXPECT_EQ(r.output.substr(r.output.size() - sizeof MSG_RUN_AGAIN + 1), MSG_RUN_AGAIN);
    }
    ExpectNextRunFinishes(inst);
  }
}

// An update cut short once it had replaced files, by a mendro that kept no
// backup record: the run that finishes it writes the record, and when that
// fails it does not say that nothing was changed (files were, by the run
// cut short); its last word is to run it again, and that run finishes.
TEST_F(SafeguardTest, ARecordThatCannotBeWrittenWhileFinishingSaysToRunAgain) {
  Installation inst;
  const ProcessResult cut = inst.Run({{"MENDRO_FAULT_KILL", "rename"},
                                      {"MENDRO_FAULT_KILL_AT", "2"},
                                      {"MENDRO_FAULT_KILL_PATHS", "*/LUMENAR/LUMN*.DLL"}});
  ASSERT_EQ(cut.signal, SIGKILL) << cut.output;
  ASSERT_TRUE(inst.Exists(kMarker));
  ASSERT_TRUE(fs::remove(inst.dir() + "/" MENDRO_LEVEL_NAME "/BACKUP.LST"));
  const ProcessResult r =
      inst.Run({{"MENDRO_FAULT_FSYNC", "*/BACKUP.LST"}, {"MENDRO_FAULT_ERRNO", "EIO"}});
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_NE(r.output.find(NotOnDiskText("C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\BACKUP.LST")),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find(kNothingChanged), std::string::npos) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - sizeof MSG_RUN_AGAIN + 1), MSG_RUN_AGAIN);
  EXPECT_TRUE(inst.Exists(kMarker));
  ExpectNextRunFinishes(inst);
}

// The recovery batch file and the marker are put in place by a temporary
// file, closed and renamed: a close or a rename that fails refuses the run
// before anything is replaced, naming the file.
TEST_F(SafeguardTest, ARecoveryFileThatCannotBePutInPlaceRefusesTheRun) {
  const struct {
    const char* what;
    Faults faults;
    const char* named;
  } cases[] = {
      {"batch file's close", {{"MENDRO_FAULT_CLOSE", "*/" RECOVERY_BATCH_NAME "*"}}, "C:\\LUMENAR\\" RECOVERY_BATCH_NAME},
      {"batch file's rename", {{"MENDRO_FAULT_RENAME", "*/" RECOVERY_BATCH_NAME}}, "C:\\LUMENAR\\" RECOVERY_BATCH_NAME},
      {"marker's close", {{"MENDRO_FAULT_CLOSE", "*/UPDATING.RUN*"}},
       "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\UPDATING.RUN"},
      {"marker's rename", {{"MENDRO_FAULT_RENAME", "*/UPDATING.RUN"}},
       "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\UPDATING.RUN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    Faults faults = c.faults;
    faults["MENDRO_FAULT_ERRNO"] = "EIO";
    const ProcessResult r = inst.Run(faults);
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_EQ(r.output.substr(r.output.size() - NotOnDiskText(c.named).size() -
                              sizeof kNothingChanged + 1),
              NotOnDiskText(c.named) + kNothingChanged);
    ExpectAllOriginal(inst);
    EXPECT_FALSE(inst.Exists(kMarker));
    EXPECT_FALSE(inst.Exists(kBatch));
    ExpectNextRunFinishes(inst);
  }
}

// A run that cannot fit is refused before it creates anything, with the
// free-space message; the figure is the space an ordinary user may fill
// (f_bavail), not the whole free space.
TEST_F(SafeguardTest, ARunThatCannotFitIsRefusedBeforeItCreatesAnything) {
  const struct {
    const char* what;
    const char* available;  // f_bavail
    const char* whole;      // f_bfree
    bool runs;
  } cases[] = {
      {"the user's free space is the limit, with more kept for root", "5242880", "4000000000",
       false},
      {"above the limit, below what the run writes", "5242881", "5242881", false},
      {"room enough", "4000000000", "4000000000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    const ProcessResult r = inst.Run({{"MENDRO_FAULT_STATVFS_FREE", c.available},
                                      {"MENDRO_FAULT_STATVFS_BFREE", c.whole}});
    if (c.runs) {
      EXPECT_EQ(r.output, CleanRuns().update.output);
      EXPECT_EQ(Unfinished(inst), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_EQ(r.output.substr(r.output.size() - std::string(kNoRoom).size()), kNoRoom);
    EXPECT_EQ(r.output.find("Exporting"), std::string::npos) << r.output;
    EXPECT_FALSE(inst.Exists(MENDRO_LEVEL_NAME));
    EXPECT_FALSE(inst.Exists("Mendro.Log"));
    ExpectAllOriginal(inst);
  }
}

// A disk that fills during the run all the same (another program writing)
// is told as a full disk, with the way out; nothing is lost and the next
// run, with room again, finishes the update.
TEST_F(SafeguardTest, ADiskThatFillsDuringTheRunIsToldAsFull) {
  const struct {
    const char* what;
    const char* full;  // the paths that run out of space
    std::string said;  // the failure's own line
  } cases[] = {
      {"rebuilding a work copy", "*/PATCHED/LUMNJADE.DLL*", MSG_PATCH_ERROR},
      {"putting a module in place", "*/LUMENAR/LUMNJADE.DLL.*", Text(MSG_REPLACE_ERROR, 112L)},
      {"putting a script in place", "*/LUMENAR/view.cmd.*", MSG_IO_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    const ProcessResult r =
        inst.Run({{"MENDRO_FAULT_FULL", c.full}, {"MENDRO_FAULT_FULL_AFTER", "0"}});
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(kDiskFull), std::string::npos) << r.output;
    ExpectNextRunFinishes(inst);
  }
}

// A file system without user extended attributes runs the update like any
// other.
TEST_F(SafeguardTest, AFileSystemWithoutExtendedAttributesRuns) {
  Installation inst;
  const ProcessResult r = inst.Run({{"MENDRO_FAULT_XATTR", "*"}});
  EXPECT_EQ(r.exitStatus, EXIT_DONE);
  EXPECT_EQ(r.output, CleanRuns().update.output);
  EXPECT_EQ(Unfinished(inst), std::vector<std::string>{});
}

// A copy whose file attributes cannot be written is a failed copy: the
// backup copy is not made, the run stops before anything is replaced, and
// the next run finishes.
TEST_F(SafeguardTest, AFailedCopyOfAFilesMetadataIsAFailedCopy) {
  Installation inst;
  const std::string installed = inst.dir() + "/LUMNJADE.DLL";
  if (setxattr(installed.c_str(), "user.DOSATTRIB", "0x20", 4, 0) != 0)
    GTEST_SKIP() << "this file system keeps no user extended attributes";
  const ProcessResult r = inst.Run({{"MENDRO_FAULT_XATTR", "*/" MENDRO_LEVEL_NAME "/LUMNJADE.DLL*"},
                                    {"MENDRO_FAULT_XATTR_ERRNO", "EIO"}});
  EXPECT_EQ(r.exitStatus, EXIT_FAILED);
  EXPECT_NE(r.output.find(Row(MSG_BACKING_UP_ROW, "LUMNJADE.DLL") + MSG_BACKUP_FAILED), std::string::npos)
      << r.output;
  ExpectAllOriginal(inst);
  ExpectNextRunFinishes(inst);
}

// A tool that cannot create, write or flush its output says so, exits 1
// and leaves the output it would have replaced as it was, with nothing
// beside it.
TEST_F(SafeguardTest, AToolThatCannotMakeItsOutputLeavesTheOldOne) {
  const std::string payload = PAYLOAD_DIR;
  const struct {
    const char* tool;
    std::vector<std::string> args;  // "@" stands for the output
  } tools[] = {
      {TVX, {"apply", PatchPathOf("LUMNCORE.DLL"), LevelFilePath("LUMNCORE.DLL", FIRST_LEVEL), "@"}},
      {RCBIND,
       {"-I", payload, std::string(PAYLOAD_SOURCE_DIR) + "/mendro.rc", MENDRO, "-o", "@"}},
  };
  const struct {
    const char* what;
    Faults faults;  // "@" in a value stands for the output's folder
  } faults[] = {
      {"create", {{"MENDRO_FAULT_OPEN", "@/*"}}},
      {"write", {{"MENDRO_FAULT_FULL", "@/*"}, {"MENDRO_FAULT_FULL_AFTER", "100"}}},
      {"flush", {{"MENDRO_FAULT_FSYNC", "@/*"}, {"MENDRO_FAULT_ERRNO", "EIO"}}},
  };
  for (const auto& t : tools) {
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string(t.tool) + ": " + f.what);
      TempDir tmp;
      const std::string dir = fs::canonical(tmp.path()).string();
      const std::string out = dir + "/out";
      const std::string previous = "the output of an earlier run\n";
      WriteHostFile(out, previous);
      std::vector<std::string> args;
      for (const std::string& a : t.args) args.push_back(a == "@" ? out : a);
      Faults env = {{"LD_PRELOAD", FAULTLIB}};
      for (const auto& [name, value] : f.faults)
        env[name] = value.compare(0, 1, "@") == 0 ? dir + value.substr(1) : value;
      const ProcessResult r = RunProcess(t.tool, args, env, "");
      EXPECT_EQ(r.exitStatus, TOOL_EXIT_FAILED) << r.errors;
      EXPECT_NE(r.errors.find("out"), std::string::npos) << r.errors;
      EXPECT_TRUE(ReadHostFile(out) == previous) << "the output changed";
      std::vector<std::string> beside;
      for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path() != out) beside.push_back(entry.path().filename().string());
      EXPECT_EQ(beside, std::vector<std::string>{});
    }
  }
}

// Two files are one only on one device: on two fresh file systems the
// first files made have the same inode number, and tvx builds NEW on one
// from OLD on the other. Mounting needs privilege, hence the suite's name.
TEST(MountedSameFileTest, FilesOnTwoDevicesWithOneInodeNumberAreTwo) {
  TempDir tmp;
  const std::string root = fs::canonical(tmp.path()).string();
  fs::create_directories(root + "/a");
  fs::create_directories(root + "/b");
  TmpfsMount a(root + "/a", 4 << 20), b(root + "/b", 4 << 20);
  if (!a.mounted()) GTEST_SKIP() << a.refusal();
  if (!b.mounted()) GTEST_SKIP() << b.refusal();
  const std::string old = root + "/a/old", neu = root + "/b/new";
  WriteHostFile(old, ReadHostFile(LevelFilePath("LUMNCORE.DLL", FIRST_LEVEL)));
  WriteHostFile(neu, "the output of an earlier run\n");
  struct stat oldSt, newSt;
  ASSERT_EQ(stat(old.c_str(), &oldSt), 0);
  ASSERT_EQ(stat(neu.c_str(), &newSt), 0);
  if (oldSt.st_ino != newSt.st_ino) GTEST_SKIP() << "the two file systems numbered apart";
  ASSERT_NE(oldSt.st_dev, newSt.st_dev);
  const ProcessResult r = RunProcess(TVX, {"apply", "-f", PatchPathOf("LUMNCORE.DLL"), old, neu}, {}, "");
  EXPECT_EQ(r.exitStatus, TOOL_EXIT_OK) << r.errors;
  EXPECT_TRUE(ReadHostFile(neu) == ProductBytes("LUMNCORE.DLL", kNewLevel));
}

}  // namespace
