// The shipped mendro cut short (killed at chosen calls, interrupted by
// SIGINT, SIGTERM or SIGHUP, typed Ctrl-C at its terminal or a terminal
// that closes, or stopped by a failing disk while files are put in place)
// and then run again, and two runs started on one installation at once.
// Nothing is ever torn, the backups keep the original revision, an
// interrupted run ends on a whole line that says where the installation
// stands, and running mendro again finishes the update.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstring>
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
#include "tests/support/terminal_process.h"
#include "update/exit_status.h"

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

// What the console shows before the log begins: the banner and the display
// of the installation directory.
std::string UnloggedHead() { return BannerText() + DisplayText("C:\\LUMENAR"); }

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
  EXPECT_EQ(again.exitStatus, EXIT_DONE);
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
  ASSERT_EQ(CleanRuns().update.exitStatus, EXIT_DONE);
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
        EXPECT_EQ(cut.exitStatus, EXIT_DONE);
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
  ASSERT_EQ(CleanRuns().update.exitStatus, EXIT_DONE);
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
        if (Unfinished(inst).empty()) {
          // Killed after its marker's removal: the update is finished, and
          // the third run says so and changes nothing.
          ProcessResult third = inst.Run();
          EXPECT_EQ(third.exitStatus, EXIT_AT_LEVEL);
          EXPECT_EQ(third.output, UnloggedHead() + MSG_AT_LEVEL);
          ExpectFinished(inst);
        } else {
          ExpectRunAgainFinishes(inst);
        }
        if (HasFailure()) return;  // one point's story is enough
      }
      EXPECT_GT(killed, 0) << call;
      std::cout << first.what << ": the next run killed at " << killed << " " << call
                << " calls\n";
    }
  }
}

// A full disk or an I/O error while files are put in place stops the run;
// running mendro again finishes the update. The recovery warning, which
// sends the user to a system started from floppies to run MENDRO2.CMD,
// comes only where that batch file is the way out: not after a full disk,
// whose lines say that more room and the same run again finish it.
TEST_F(InterruptionTest, StoppedByTheDiskWhilePuttingFilesInPlaceThenRunAgain) {
  ASSERT_EQ(CleanRuns().update.exitStatus, EXIT_DONE);
  const std::string jade = CannotReplaceText("C:\\LUMENAR\\LUMNJADE.DLL");
  const std::string warning = WarningText("C:\\LUMENAR", "C:\\LUMENAR\\" MENDRO_LEVEL_NAME);
  const struct {
    const char* what;
    std::map<std::string, std::string> faults;
    std::string ending;  // of the stopped run's transcript
  } cases[] = {
      {"disk full at a module",
       {{"MENDRO_FAULT_RENAME", "*/LUMENAR/LUMNJADE.DLL"}, {"MENDRO_FAULT_ERRNO", "ENOSPC"}},
       Row(MSG_UPDATING_ROW, "LUMNJADE.DLL") + Text(MSG_REPLACE_ERROR, 112L) + jade +
           DiskFullText(MSG_RERUN_UPDATE) + MSG_RUN_AGAIN},
      {"I/O error at a module",
       {{"MENDRO_FAULT_RENAME", "*/LUMENAR/LUMNJADE.DLL"}, {"MENDRO_FAULT_ERRNO", "EIO"}},
       Row(MSG_UPDATING_ROW, "LUMNJADE.DLL") + Text(MSG_REPLACE_ERROR, 29L) + jade + warning +
           MSG_RUN_AGAIN},
      {"I/O error at a script",
       {{"MENDRO_FAULT_OPEN", "*/LUMENAR/view.cmd.mendro-tmp"}, {"MENDRO_FAULT_ERRNO", "EIO"}},
       Row(MSG_UPDATING_SCRIPT_ROW, "view.cmd") + MSG_IO_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    ProcessResult stopped = inst.Run(c.faults);
    EXPECT_EQ(stopped.exitStatus, EXIT_FAILED);
    EXPECT_NE(stopped.output.find(c.ending), std::string::npos) << stopped.output;
    // The batch file stays for the modules still old, warned of or not.
    if (c.ending.find(MSG_RUN_AGAIN) != std::string::npos) {
      EXPECT_TRUE(stopped.output.size() >= c.ending.size() &&
                  stopped.output.compare(stopped.output.size() - c.ending.size(),
                                         c.ending.size(), c.ending) == 0)
          << stopped.output;
      EXPECT_TRUE(inst.Exists(kBatch));
    }
    ExpectNothingTornOrLost(inst);
    ExpectRunAgainFinishes(inst);
  }
}

// A failure's last words lead to the fix. A first replacement that fails
// leaves nothing changed: no batch file, no floppy advice, no marker. A
// failure that leaves the update unfinished (here a run finishing an
// update that an earlier one began) ends on the line that running mendro
// again finishes it; and so it does.
TEST_F(InterruptionTest, AFailureSaysWhetherAnythingChangedAndWhatFinishesTheUpdate) {
  const std::string row = Row(MSG_UPDATING_ROW, "LUMNAXIS.DLL");
  const std::string& clean = CleanRuns().update.output;
  const struct {
    const char* what;
    std::map<std::string, std::string> before;  // a first run, cut short
    std::map<std::string, std::string> faults;
    std::string ending;
    bool unfinished;
    std::string failing;  // the host file named on standard error, and in the log
  } cases[] = {
      {"the first replacement fails",
       {},
       {{"MENDRO_FAULT_RENAME", "*/LUMENAR/LUMNAXIS.DLL"}, {"MENDRO_FAULT_ERRNO", "EIO"}},
       row + Text(MSG_REPLACE_ERROR, 29L) + CannotReplaceText("C:\\LUMENAR\\LUMNAXIS.DLL") +
           MSG_NOTHING_CHANGED,
       false, "/LUMENAR/LUMNAXIS.DLL"},
      {"finishing an update begun earlier, the marker cannot be flushed",
       {{"MENDRO_FAULT_KILL", "rename"},
        {"MENDRO_FAULT_KILL_AT", "5"},
        {"MENDRO_FAULT_KILL_PATHS", "*/LUMENAR/LUMN*.DLL"}},
       {{"MENDRO_FAULT_FSYNC", "*/UPDATING.RUN"}, {"MENDRO_FAULT_ERRNO", "EIO"}},
       MSG_UPDATE_HEADING +
           NotOnDiskText("C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\UPDATING.RUN") +
           WarningText("C:\\LUMENAR", "C:\\LUMENAR\\" MENDRO_LEVEL_NAME) + MSG_RUN_AGAIN,
       true, "/LUMENAR/" MENDRO_LEVEL_NAME "/UPDATING.RUN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    if (!c.before.empty()) {
      ASSERT_EQ(inst.Run(c.before).exitStatus, -1);
    }
    const std::string logBefore = inst.Log();
    const ProcessResult r = inst.Run(c.faults);
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    ASSERT_GE(r.output.size(), c.ending.size()) << r.output;
    const std::string cut = r.output.substr(0, r.output.size() - c.ending.size());
    EXPECT_EQ(r.output.substr(cut.size()), c.ending);
    EXPECT_EQ(cut, clean.substr(0, cut.size()));
    const std::string reason = ReasonLine(inst.drive() + c.failing, std::strerror(EIO));
    EXPECT_EQ(r.errors, reason);
    // The reason stands in the log after the fatal line it explains.
    const std::string fatal = c.unfinished ? "" : CannotReplaceText("C:\\LUMENAR\\LUMNAXIS.DLL");
    EXPECT_EQ(inst.Log(),
              logBefore + CrLf(LogHeader() +
                               WithReasonsAfter(WithoutDots(r.output.substr(UnloggedHead().size())),
                                                c.unfinished ? NotOnDiskText("C:\\LUMENAR\\" MENDRO_LEVEL_NAME "\\UPDATING.RUN") : fatal,
                                                reason) +
                               LogEnd(EXIT_FAILED)));
    EXPECT_EQ(inst.Exists(kMarker), c.unfinished);
    EXPECT_EQ(inst.Exists(kBatch), c.unfinished);
    if (!c.unfinished) {
      for (const Revisions& f : Product()) EXPECT_TRUE(inst.Read(f.name) == f.original) << f.name;
    }
    ExpectNothingTornOrLost(inst);
    ExpectRunAgainFinishes(inst);
  }
}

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
    EXPECT_EQ(r.exitStatus, EXIT_FAILED);
    EXPECT_NE(r.output.find(MSG_UPDATE_HEADING + NotOnDiskText(c.named) + MSG_NOTHING_CHANGED),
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
  ASSERT_EQ(CleanRuns().update.exitStatus, EXIT_DONE);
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
  EXPECT_EQ(a.exitStatus, EXIT_DONE);
  EXPECT_EQ(a.output, CleanRuns().update.output);
  EXPECT_EQ(b.exitStatus, EXIT_AT_LEVEL);
  EXPECT_EQ(b.output, CleanRuns().again.output);
  EXPECT_EQ(inst.Log(), CleanRuns().updateLog + CleanRuns().againLog);
  for (const Revisions& f : Product()) {
    EXPECT_TRUE(inst.Read(f.name) == f.updated) << f.name;
    if (f.changes()) {
      EXPECT_TRUE(inst.Read(MENDRO_LEVEL_NAME "/" + f.name) == f.original) << "backup of " << f.name;
    }
  }
}

// ---- Interrupts ----------------------------------------------------------------

// Every file the update puts in place (the product files it patches and the
// scripts), and how many of them are new on the drive now.
int FilesOfTheUpdate() {
  int total = 0;
  for (const Revisions& f : Product()) total += f.changes();
  return total;
}
int FilesNewNow(const Installation& inst) {
  int placed = 0;
  for (const Revisions& f : Product()) placed += f.changes() && inst.Read(f.name) == f.updated;
  return placed;
}

// The closing lines an interrupted run owes, told from what it left on the
// drive: with the marker, how many files are in place and that running
// mendro again finishes the update; without it, that nothing was changed.
std::string ClosingFor(const Installation& inst) {
  if (!inst.Exists(kMarker)) return MSG_INTERRUPTED;
  return InterruptedAfterText(FilesNewNow(inst), FilesOfTheUpdate());
}

// An interrupted run's transcript is a clean run's, cut at the end of a
// line, then `closing`; its log is the same without the dots and the head,
// ended on the run's exit status.
void ExpectCutAtALineThen(const std::string& closing, const ProcessResult& r,
                          const Installation& inst) {
  ASSERT_GE(r.output.size(), closing.size()) << r.output;
  const std::string cut = r.output.substr(0, r.output.size() - closing.size());
  EXPECT_EQ(r.output.substr(cut.size()), closing) << r.output;
  EXPECT_EQ(cut, CleanRuns().update.output.substr(0, cut.size()));
  EXPECT_EQ(cut.back(), '\n');
  ASSERT_GE(cut.size(), UnloggedHead().size());
  EXPECT_EQ(inst.Log(),
            CrLf(LogHeader() + WithoutDots(cut.substr(UnloggedHead().size())) + closing +
                 LogEnd(r.exitStatus)));
}

// Stopped before any file was replaced: every installed file as it was,
// no marker, no batch file, no work file; only backup copies of the
// original revision may stay.
void ExpectNothingChangedAndNoWorkFiles(const Installation& inst) {
  for (const Revisions& f : Product()) EXPECT_TRUE(inst.Read(f.name) == f.original) << f.name;
  EXPECT_FALSE(inst.Exists(kMarker));
  EXPECT_FALSE(inst.Exists(kBatch));
  EXPECT_FALSE(inst.Exists(MENDRO_LEVEL_NAME "/PATCHED"));
  EXPECT_EQ(inst.Leftovers(), std::vector<std::string>{});
}

// Every point in the full sweep; the file put in place everywhere, the
// other calls at every eighth in the short one.
int InterruptPointStride(const std::string& call) {
  return FullCrashSweep() || call == "rename" ? 1 : 8;
}

// SIGINT at each file operation of mendro /U: the run stops at the next
// point between two files, its transcript and its log end on the closing
// lines that its drive calls for, and running mendro again finishes the
// update. Once every file is in place the run finishes as usual.
TEST_F(InterruptionTest, InterruptedAtAnyFileOperationThenRunAgainFinishes) {
  if (SweepEntryNotAsked()) GTEST_SKIP() << "the full sweep runs with MENDRO_CRASH_FULL=1";
  ASSERT_EQ(CleanRuns().update.exitStatus, EXIT_DONE);
  for (const char* call : {"rename", "open", "unlink", "fsync"}) {
    int interrupted = 0;
    for (int n = 1;; n += InterruptPointStride(call)) {
      SCOPED_TRACE(std::string("SIGINT before ") + call + " " + std::to_string(n));
      Installation inst;
      const ProcessResult r = inst.Run({{"MENDRO_FAULT_KILL", call},
                                        {"MENDRO_FAULT_KILL_AT", std::to_string(n)},
                                        {"MENDRO_FAULT_KILL_SIGNAL", "INT"}});
      if (r.exitStatus == EXIT_DONE) {  // past the last point between two files
        EXPECT_EQ(r.output, CleanRuns().update.output);
        EXPECT_EQ(Unfinished(inst), std::vector<std::string>{});
        break;
      }
      ++interrupted;
      EXPECT_EQ(r.exitStatus, InterruptedExitStatus(SIGINT));
      ExpectCutAtALineThen(ClosingFor(inst), r, inst);
      ExpectNothingTornOrLost(inst);
      if (!inst.Exists(kMarker)) ExpectNothingChangedAndNoWorkFiles(inst);
      ExpectRunAgainFinishes(inst);
      if (HasFailure()) return;  // one point's story is enough
    }
    EXPECT_GT(interrupted, 0) << call;
  }
}

// Each of the three signals, before the first replacement and while files
// are put in place: the same closing lines, and 128 plus the signal as the
// exit status, written out here as the numbers a user's script sees.
TEST_F(InterruptionTest, EachSignalStopsTheRunWithItsOwnStatus) {
  const struct {
    const char* name;
    int status;
  } signals[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}};
  const struct {
    const char* what;
    const char* paths;  // the first rename onto one of these
    bool replaced;
  } points[] = {{"backing up", "*/" MENDRO_LEVEL_NAME "/LUMNJADE.DLL", false},
                {"putting files in place", "*/LUMENAR/LUMNJADE.DLL", true}};
  for (const auto& s : signals) {
    for (const auto& p : points) {
      SCOPED_TRACE(std::string(s.name) + " while " + p.what);
      Installation inst;
      const ProcessResult r = inst.Run({{"MENDRO_FAULT_KILL", "rename"},
                                        {"MENDRO_FAULT_KILL_AT", "1"},
                                        {"MENDRO_FAULT_KILL_PATHS", p.paths},
                                        {"MENDRO_FAULT_KILL_SIGNAL", s.name}});
      EXPECT_EQ(r.exitStatus, s.status);
      EXPECT_EQ(inst.Exists(kMarker), p.replaced);
      ExpectCutAtALineThen(ClosingFor(inst), r, inst);
      ExpectRunAgainFinishes(inst);
    }
  }
}

// Every file under `root`, by path, with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    files[e.path().string()] = e.is_regular_file() ? ReadHostFile(e.path().string()) : "<dir>";
  return files;
}

ProcessResult RunCheckMode(const Installation& inst,
                           const std::map<std::string, std::string>& faults) {
  std::map<std::string, std::string> env = {{"OS2_DRIVE_C", inst.drive()},
                                            {"LIBPATH", "C:\\LUMENAR"}};
  if (!faults.empty()) env["LD_PRELOAD"] = FAULTLIB;
  for (const auto& [name, value] : faults) env[name] = value;
  return RunProcess(MENDRO, {"/C"}, env, "");
}

// SIGINT at each file that check mode opens: it stops between two lines
// with the closing line, writes nothing, and checks whole when run again.
TEST_F(InterruptionTest, CheckModeInterruptedAtAnyFileStopsBetweenTwoLines) {
  Installation inst;
  const std::map<std::string, std::string> before = FilesUnder(inst.drive());
  const ProcessResult clean = RunCheckMode(inst, {});
  ASSERT_EQ(clean.exitStatus, EXIT_DONE) << clean.output;
  int interrupted = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("SIGINT before open " + std::to_string(n));
    const ProcessResult r = RunCheckMode(inst, {{"MENDRO_FAULT_KILL", "open-read"},
                                                {"MENDRO_FAULT_KILL_AT", std::to_string(n)},
                                                {"MENDRO_FAULT_KILL_PATHS", "*/LUMENAR*"},
                                                {"MENDRO_FAULT_KILL_SIGNAL", "INT"}});
    EXPECT_EQ(FilesUnder(inst.drive()), before);
    if (r.exitStatus == EXIT_DONE) {  // past the last file it opens
      EXPECT_EQ(r.output, clean.output);
      break;
    }
    ++interrupted;
    EXPECT_EQ(r.exitStatus, InterruptedExitStatus(SIGINT));
    const std::string closing = MSG_INTERRUPTED;
    ASSERT_GE(r.output.size(), closing.size()) << r.output;
    const std::string cut = r.output.substr(0, r.output.size() - closing.size());
    EXPECT_EQ(r.output.substr(cut.size()), closing) << r.output;
    EXPECT_EQ(cut, clean.output.substr(0, cut.size()));
    EXPECT_EQ(cut.back(), '\n');
    if (HasFailure()) return;
  }
  EXPECT_GT(interrupted, 0);
  EXPECT_EQ(RunCheckMode(inst, {}).output, clean.output);
}

// mendro on a terminal of its own, as a user starts it.
TerminalProcess StartOnATerminal(const Installation& inst, const std::vector<std::string>& args,
                                 std::map<std::string, std::string> env = {}) {
  env["OS2_DRIVE_C"] = inst.drive();
  env["LIBPATH"] = "C:\\LUMENAR";
  return TerminalProcess(MENDRO, args, env);
}

// Ctrl-C at the confirmation prompt: the prompt's line is ended, the run
// says that nothing was changed, and nothing is created or logged.
TEST_F(InterruptionTest, CtrlCAtThePromptChangesNothing) {
  Installation inst;
  const std::map<std::string, std::string> before = FilesUnder(inst.drive());
  TerminalProcess mendro = StartOnATerminal(inst, {});
  const std::string shown = CrLf(UnloggedHead() + MSG_APPLY_PROMPT);
  ASSERT_TRUE(mendro.WaitFor(shown)) << mendro.shown();
  mendro.Type("\x03");
  const ProcessResult r = mendro.Wait();
  EXPECT_EQ(r.exitStatus, InterruptedExitStatus(SIGINT));
  EXPECT_EQ(r.output, shown + "^C" + CrLf(MSG_INTERRUPTED));
  EXPECT_EQ(FilesUnder(inst.drive()), before);
}

// Ctrl-C while the run waits for another run's lock: it stops waiting at
// once, says that nothing was changed, and creates nothing.
TEST_F(InterruptionTest, CtrlCWhileWaitingForAnotherRunChangesNothing) {
  Installation inst;
  const std::map<std::string, std::string> before = FilesUnder(inst.drive());
  const int other = open(inst.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  TerminalProcess mendro = StartOnATerminal(inst, {"/U"});
  const std::string shown =
      CrLf(UnloggedHead() + "mendro: waiting for the other mendro run on C:\\LUMENAR to finish\n");
  ASSERT_TRUE(mendro.WaitFor(shown)) << mendro.shown();
  while (!SomeoneWaitsForTheLockOn(inst.dir())) usleep(10000);
  mendro.Type("\x03");
  EXPECT_TRUE(mendro.EndsWithin(10)) << "still waiting for the lock";
  close(other);
  const ProcessResult r = mendro.Wait();
  EXPECT_EQ(r.exitStatus, InterruptedExitStatus(SIGINT));
  EXPECT_EQ(r.output, shown + "^C" + CrLf(MSG_INTERRUPTED));
  EXPECT_EQ(FilesUnder(inst.drive()), before);
}

// A run held before it puts LUMNJADE.DLL in place, on a terminal of its
// own; `act` is done to the terminal there, then the run goes on.
ProcessResult InterruptWhilePuttingFilesInPlace(const Installation& inst,
                                                void (*act)(TerminalProcess&)) {
  TempDir gates;
  const std::string gate = gates.path() + "/jade";
  EXPECT_EQ(mkfifo(gate.c_str(), 0600), 0);
  TerminalProcess mendro = StartOnATerminal(inst, {"/U"},
                                            {{"LD_PRELOAD", FAULTLIB},
                                             {"MENDRO_FAULT_PAUSE", inst.dir() + "/LUMNJADE.DLL"},
                                             {"MENDRO_FAULT_PAUSE_FIFO", gate}});
  // The row's line is the last the run shows before it waits at the gate.
  EXPECT_TRUE(mendro.WaitFor(Row(MSG_UPDATING_ROW, "LUMNJADE.DLL"))) << mendro.shown();
  int held = -1;
  for (int tries = 0; tries < 2000 && held < 0; ++tries) {
    held = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (held < 0) usleep(10000);
  }
  EXPECT_GE(held, 0) << "the run never reached LUMNJADE.DLL";
  act(mendro);
  close(held);
  return mendro.Wait();
}

// What a clean run shows up to LUMNJADE.DLL's row, the row's own line cut
// before its result.
std::string CleanRunUpToJade() {
  const std::string& clean = CleanRuns().update.output;
  const std::string row = Row(MSG_UPDATING_ROW, "LUMNJADE.DLL");
  return clean.substr(0, clean.find(row) + row.size());
}

// Ctrl-C while files are put in place: the file being put in place is
// finished, its line is whole, and the run says how many files are in
// place and that running mendro again finishes the update.
TEST_F(InterruptionTest, CtrlCWhileFilesArePutInPlaceEndsOnAWholeLine) {
  Installation inst;
  const ProcessResult r =
      InterruptWhilePuttingFilesInPlace(inst, [](TerminalProcess& t) {
        // The terminal has taken the key (its echo shows, the signal is
        // sent) before the run goes on past the file in hand.
        t.Type("\x03");
        EXPECT_TRUE(t.WaitFor("^C")) << t.shown();
      });
  EXPECT_EQ(r.exitStatus, InterruptedExitStatus(SIGINT));
  const std::string closing = InterruptedAfterText(FilesNewNow(inst), FilesOfTheUpdate());
  EXPECT_EQ(r.output, CrLf(CleanRunUpToJade()) + "^C" + CrLf("OK\n" + closing));
  EXPECT_EQ(inst.Log(), CrLf(LogHeader() +
                             WithoutDots(CleanRunUpToJade().substr(UnloggedHead().size())) +
                             "OK\n" + closing + LogEnd(InterruptedExitStatus(SIGINT))));
  EXPECT_EQ(Damage(inst), std::vector<std::string>{});
  ExpectRunAgainFinishes(inst);
}

// The terminal is closed while files are put in place: SIGHUP, and a
// console that is gone. Writing to it does not end the run; the log gets
// the closing lines, and running mendro again finishes the update.
TEST_F(InterruptionTest, ClosedTerminalWhileFilesArePutInPlaceStillClosesTheLog) {
  Installation inst;
  const ProcessResult r =
      InterruptWhilePuttingFilesInPlace(inst, [](TerminalProcess& t) { t.HangUp(); });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitStatus, InterruptedExitStatus(SIGHUP));
  const std::string closing = InterruptedAfterText(FilesNewNow(inst), FilesOfTheUpdate());
  EXPECT_EQ(inst.Log(), CrLf(LogHeader() +
                             WithoutDots(CleanRunUpToJade().substr(UnloggedHead().size())) +
                             "OK\n" + closing + LogEnd(InterruptedExitStatus(SIGHUP))));
  EXPECT_EQ(Damage(inst), std::vector<std::string>{});
  ExpectRunAgainFinishes(inst);
}

}  // namespace
