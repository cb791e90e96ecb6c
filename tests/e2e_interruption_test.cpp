// The shipped mendro cut short (killed at chosen calls, or stopped by a
// failing disk while files are put in place) and then run again, and two
// runs started on one installation at once. Nothing is ever torn, the
// backups keep the original revision, and running mendro again finishes
// the update.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/crash_states.h"
#include "tests/installation.h"
#include "tests/product/messages.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

// Whatever moment a run was cut short at: nothing torn or lost, and once
// some modules are new while others are not, the recovery batch file is
// there to finish the job.
void ExpectNothingTornOrLost(const Installation& inst) {
  EXPECT_EQ(Damage(inst), std::vector<std::string>{});
  // A kill, unlike a power cut, cannot cut a copy put in place whole.
  for (const Revisions& f : Product()) {
    if (inst.Exists(MENDRO_LEVEL_NAME "/" + f.name)) {
      EXPECT_TRUE(inst.Read(MENDRO_LEVEL_NAME "/" + f.name) == f.original) << "backup of " << f.name;
    }
  }
  if (PartlyUpdated(inst)) {
    EXPECT_TRUE(inst.Exists(kBatch));
  }
}

// The update finished: level 2 in place, the original revision in the
// backup directory, and nothing else left behind.
void ExpectFinished(const Installation& inst) {
  EXPECT_EQ(Unfinished(inst), std::vector<std::string>{});
}

// Running mendro again after an interruption finishes the update with the
// usual transcript, and its record closes the log.
void ExpectRunAgainFinishes(const Installation& inst) {
  const std::string before = inst.Log();
  ProcessResult again = inst.Run();
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(again.output, CleanRuns().update.output);
  EXPECT_EQ(inst.Log(), before + CleanRuns().updateLog);
  ExpectFinished(inst);
}

// These tests run mendro some hundred times: where there is a memory file
// system they work there, since flushing to disk is most of a run's time,
// and a process killed leaves the same files behind either way.
class InterruptionTest : public ::testing::Test {
 protected:
  ScopedEnv memory_{"TMPDIR", access("/dev/shm", W_OK | X_OK) == 0
                                  ? "/dev/shm"
                                  : std::getenv("TMPDIR")};
};

struct KillPoints {
  const char* call;
  const char* paths;  // the calls counted; "" for all
  const char* what;
};

// Points through the whole update: every file put in place (each backup
// copy, each new file, each script, the batch file and the marker), the
// writing and flushing of the marker and the batch file, and the clean-up
// (the first and last row of each of its steps, and the marker's removal).
const KillPoints kKillPoints[] = {
    {"rename", "", "each file put in place"},
    {"open", "*/UPDATING.RUN*:*/" RECOVERY_BATCH_NAME "*", "writing the marker or the batch file"},
    {"fsync", "*/UPDATING.RUN*:*/PATCHED/LUMNTIDE.DLL", "flushing before the first replacement"},
    {"unlink",
     "*/PATCHED/LUMNAXIS.*:*/PATCHED/LUMNTIDE.*:*/PATCHED/roam.cmd:*/PATCHED/bundle.cmd:"
     "*/UPDATING.RUN",
     "the clean-up"},
};

TEST_F(InterruptionTest, KilledAtAnyPointThenRunAgainFinishesTheUpdate) {
  ASSERT_EQ(CleanRuns().update.exitStatus, 0);
  for (const KillPoints& points : kKillPoints) {
    int killed = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string("killed before ") + points.call + " " + std::to_string(n) +
                   ": " + points.what);
      Installation inst;
      ProcessResult cut = inst.Run({{"MENDRO_FAULT_KILL", points.call},
                                    {"MENDRO_FAULT_KILL_AT", std::to_string(n)},
                                    {"MENDRO_FAULT_KILL_PATHS", points.paths}});
      if (cut.exitStatus != -1) {  // past the last such call: a whole run
        EXPECT_EQ(cut.exitStatus, 0);
        EXPECT_EQ(cut.output, CleanRuns().update.output);
        break;
      }
      ++killed;
      ExpectNothingTornOrLost(inst);
      ExpectRunAgainFinishes(inst);
      if (HasFailure()) return;  // one point's story is enough
    }
    EXPECT_GT(killed, 0) << points.call;
  }
}

// Every kill point in the full sweep, else every twenty-fourth.
int KillPointStride() { return FullCrashSweep() ? 1 : 24; }

// A first run cut short with some modules in place and the recovery batch
// file written; then the run that finishes it killed at each of its file
// operations; then a third run. After the second cut nothing is torn or
// lost and the batch file copies only whole new files, and the third run
// finishes the update with the usual transcript.
TEST_F(InterruptionTest, KilledWhileFinishingAnUpdateCutShortThenRunAgain) {
  if (SweepEntryNotAsked()) GTEST_SKIP() << "the full sweep runs with MENDRO_CRASH_FULL=1";
  ASSERT_EQ(CleanRuns().update.exitStatus, 0);
  const struct {
    const char* what;
    std::map<std::string, std::string> faults;
  } firstCuts[] = {
      {"first run killed at its fifth module",
       {{"MENDRO_FAULT_KILL", "rename"},
        {"MENDRO_FAULT_KILL_AT", "5"},
        {"MENDRO_FAULT_KILL_PATHS", "*/LUMENAR/LUMN*.DLL"}}},
      {"first run stopped by a full disk at a module",
       {{"MENDRO_FAULT_RENAME", "*/LUMENAR/LUMNJADE.DLL"}, {"MENDRO_FAULT_ERRNO", "ENOSPC"}}},
  };
  const int stride = KillPointStride();
  for (const auto& first : firstCuts) {
    Installation cut;
    cut.Run(first.faults);
    ASSERT_TRUE(PartlyUpdated(cut)) << first.what;
    ASSERT_TRUE(cut.Exists(kBatch)) << first.what;
    for (const char* call : {"open", "rename", "unlink", "fsync"}) {
      int killed = 0;
      for (int n = 1;; n += stride) {
        SCOPED_TRACE(std::string(first.what) + "; the next run killed before " + call + " " +
                     std::to_string(n));
        TempDir tmp;
        fs::copy(cut.drive(), tmp.path() + "/c", fs::copy_options::recursive);
        const Installation inst(tmp.path() + "/c");
        ProcessResult second = inst.Run({{"MENDRO_FAULT_KILL", call},
                                         {"MENDRO_FAULT_KILL_AT", std::to_string(n)}});
        if (second.exitStatus != -1) {  // past the last such call: a whole run
          EXPECT_EQ(second.output, CleanRuns().update.output);
          break;
        }
        ++killed;
        EXPECT_EQ(Damage(inst), std::vector<std::string>{});
        ExpectRunAgainFinishes(inst);
        if (HasFailure()) return;  // one point's story is enough
      }
      EXPECT_GT(killed, 0) << call;
      std::cout << first.what << ": the next run killed at " << killed << " " << call
                << " calls\n";
    }
  }
}

// A full disk or an I/O error while files are put in place stops the run
// with the recovery warning; running mendro again finishes the update.
TEST_F(InterruptionTest, StoppedByTheDiskWhilePuttingFilesInPlaceThenRunAgain) {
  ASSERT_EQ(CleanRuns().update.exitStatus, 0);
  const struct {
    const char* what;
    std::map<std::string, std::string> faults;
    const char* said;  // in the stopped run's transcript
  } cases[] = {
      {"disk full at a module",
       {{"MENDRO_FAULT_RENAME", "*/LUMENAR/LUMNJADE.DLL"}, {"MENDRO_FAULT_ERRNO", "ENOSPC"}},
       "\tUpdating LUMNJADE.DLL....replace error (112) occurred\n"},
      {"I/O error at a script",
       {{"MENDRO_FAULT_OPEN", "*/LUMENAR/view.cmd.mendro-tmp"}, {"MENDRO_FAULT_ERRNO", "EIO"}},
       "\tUpdating file [view.cmd]....I/O error occurred\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    ProcessResult stopped = inst.Run(c.faults);
    EXPECT_EQ(stopped.exitStatus, 1);
    EXPECT_NE(stopped.output.find(c.said), std::string::npos) << stopped.output;
    ExpectNothingTornOrLost(inst);
    ExpectRunAgainFinishes(inst);
  }
}

// A backup copy or a work copy that cannot be flushed to disk stops the run
// before any file is replaced.
TEST_F(InterruptionTest, NothingIsReplacedBeforeTheBackupAndWorkCopiesAreOnDisk) {
  const struct {
    const char* file;     // whose flush fails
    const char* named;    // in the fatal line
  } cases[] = {
      {"*/" MENDRO_LEVEL_NAME "/LUMNJADE.DLL", "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\LUMNJADE.DLL"},
      {"*/" MENDRO_LEVEL_NAME "/view.cmd", "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\view.cmd"},
      {"*/PATCHED/LUMNTIDE.DLL", "C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\PATCHED\\LUMNTIDE.DLL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Installation inst;
    ProcessResult r = inst.Run({{"MENDRO_FAULT_FSYNC", c.file}, {"MENDRO_FAULT_ERRNO", "EIO"}});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.output.find("Updating files....\n" + NotOnDiskText(c.named) + NOTHING_CHANGED_TEXT),
              std::string::npos)
        << r.output;
    for (const Revisions& f : Product()) EXPECT_TRUE(inst.Read(f.name) == f.original) << f.name;
    EXPECT_FALSE(inst.Exists(kMarker));
  }
}

// Is a process waiting for the flock on host directory `dir`?
bool SomeoneWaitsForTheLockOn(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return false;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, access, pid, file;
    fields >> number >> arrow >> kind >> advisory >> access >> pid >> file;
    if (arrow == "->" && kind == "FLOCK" && file == device) return true;
  }
  return false;
}

// A run started in the background.
class BackgroundRun {
 public:
  BackgroundRun(const Installation& inst, std::map<std::string, std::string> faults)
      : thread_([this, &inst, faults] {
          result_ = inst.Run(faults);
          done_ = true;
        }) {}
  ~BackgroundRun() { Wait(); }
  bool done() const { return done_; }
  const ProcessResult& Wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  ProcessResult result_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The second run waits for the first, however long it takes, then finds the
// installation at the level. Their records follow one another.
TEST_F(InterruptionTest, TwoRunsAtOnceNeverInterleave) {
  ASSERT_EQ(CleanRuns().update.exitStatus, 0);
  Installation inst;
  TempDir gates;
  const std::string gate = gates.path() + "/first-replacement";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);

  // The first run stops right before its first replacement, holding the
  // installation.
  BackgroundRun first(inst, {{"MENDRO_FAULT_PAUSE", inst.dir() + "/LUMNAXIS.DLL"},
                             {"MENDRO_FAULT_PAUSE_FIFO", gate}});
  int held = -1;
  // Not inherited by the second run, which would keep the first waiting.
  while ((held = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         !first.done())
    usleep(10000);
  ASSERT_GE(held, 0) << "the first run never reached its first replacement";

  BackgroundRun second(inst, {});
  while (!SomeoneWaitsForTheLockOn(inst.dir()) && !second.done()) usleep(10000);
  EXPECT_FALSE(second.done()) << "the second run did not wait:\n" << second.Wait().output;
  close(held);  // the first run goes on

  const ProcessResult& a = first.Wait();
  const ProcessResult& b = second.Wait();
  EXPECT_EQ(a.exitStatus, 0);
  EXPECT_EQ(a.output, CleanRuns().update.output);
  EXPECT_EQ(b.exitStatus, 3);
  EXPECT_EQ(b.output, CleanRuns().again.output);
  EXPECT_EQ(inst.Log(), CleanRuns().updateLog + CleanRuns().againLog);
  for (const Revisions& f : Product()) {
    EXPECT_TRUE(inst.Read(f.name) == f.updated) << f.name;
    if (f.changes()) {
      EXPECT_TRUE(inst.Read(MENDRO_LEVEL_NAME "/" + f.name) == f.original) << "backup of " << f.name;
    }
  }
}

}  // namespace
