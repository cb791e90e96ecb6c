// Power cuts: one run's changes to the disk are recorded through the fault
// library, and the states that a power cut at many points of it could leave
// (tests/crash_states.h) are rebuilt on a scratch drive one by one. In each,
// nothing may be torn or lost, and running mendro again must finish the
// update with its usual transcript; a tool's output must be the old file
// or the whole new one, and the new one once the tool has said so.
//
// The default run looks at a sample of the states, drawn with a fixed seed;
// with MENDRO_CRASH_FULL=1 (the crash_full CTest label) every cut point is
// looked at, each with its pending changes all lost, all kept, and settled
// at random a few times.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product/levels.h"
#include "tests/crash_states.h"
#include "tests/installation.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tools/exit_status.h"
#include "update/exit_status.h"

namespace fs = std::filesystem;

namespace {

// The states to look at: in the full sweep every cut point with its
// pending changes all lost, all kept and `randomPerCut` times at random;
// else `sample` states at random cut points, the state after the run's end
// (what it made durable) first, then the last cut points a few times each.
struct StatePlan {
  size_t cut;
  Pending how;
};

std::vector<StatePlan> Plan(const CrashStates& states, size_t sample, std::mt19937* random) {
  const std::vector<size_t> cuts = states.Cuts();
  std::vector<StatePlan> plan = {{states.changes(), Pending::kAllLost}};
  if (FullCrashSweep()) {
    for (size_t cut : cuts) {
      plan.push_back({cut, Pending::kAllLost});
      plan.push_back({cut, Pending::kAllKept});
      for (int i = 0; i < 3; ++i) plan.push_back({cut, Pending::kRandom});
    }
    return plan;
  }
  std::uniform_int_distribution<size_t> anyCut(0, cuts.size() - 1);
  while (plan.size() < sample) plan.push_back({cuts[anyCut(*random)], Pending::kRandom});
  // The run's ending, where its clean-up and the marker's removal lie, is
  // always looked at: each of its last cut points settled at random a few
  // times (a state seen already is not run again).
  constexpr size_t kEndCuts = 8;
  for (size_t i = cuts.size() > kEndCuts ? cuts.size() - kEndCuts : 0; i < cuts.size(); ++i)
    for (int k = 0; k < 8; ++k) plan.push_back({cuts[i], Pending::kRandom});
  return plan;
}

// The figures of one exploration: states built, distinct states run, and
// how many ended each way.
struct Tally {
  size_t built = 0;
  size_t run = 0;
  std::map<std::string, size_t> outcomes;
  std::vector<std::string> faults;  // the first few, whole
  std::set<std::string> kinds;      // every kind of fault seen

  // One state's faults: the state counts once, under the kinds it shows.
  void Faults(const std::set<std::string>& stateKinds, const std::vector<std::string>& what) {
    std::string outcome;
    for (const std::string& kind : stateKinds) outcome += (outcome.empty() ? "" : " + ") + kind;
    ++outcomes[outcome];
    kinds.insert(stateKinds.begin(), stateKinds.end());
    for (const std::string& line : what)
      if (faults.size() < 5) faults.push_back(line);
  }
  void Fault(const std::string& kind, const std::string& what) { Faults({kind}, {what}); }
  std::string Report(const std::string& name) const {
    std::string text = name + ": " + std::to_string(built) + " states built, " +
                       std::to_string(run) + " distinct states run";
    for (const auto& [outcome, count] : outcomes)
      text += "; " + outcome + ": " + std::to_string(count);
    return text;
  }
};

// The kind of a fault line: its text up to the first file name, so that
// one gap counts once whichever file it hits.
std::string KindOf(const std::string& fault) {
  for (const char* kind : {"is torn", "is not the original", "is lost", "there is no marker",
                           "MENDRO2.CMD is cut", "MENDRO2.CMD does not copy",
                           "MENDRO2.CMD copies a work copy"})
    if (fault.find(kind) != std::string::npos) return kind;
  return fault;
}

// Is the update finished, marker and batch file gone, and only what its
// clean-up removes still there (work copies, patch files, their folder)?
// The next run then takes the installation for updated and leaves them.
bool CleanUpCameBack(const Installation& inst) {
  if (inst.Exists(kMarker) || inst.Exists(kBatch)) return false;
  const std::vector<std::string> left = Unfinished(inst);
  for (const std::string& line : left)
    if (line.find("PATCHED") == std::string::npos) return false;
  return !left.empty();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// `faults` and the recording of every change under the installation's
// drive into the file `record`.
std::map<std::string, std::string> Recording(const Installation& inst, const std::string& record,
                                             std::map<std::string, std::string> faults) {
  faults["MENDRO_FAULT_RECORD"] = record;
  faults["MENDRO_FAULT_RECORD_PATHS"] = inst.drive() + ":" + inst.drive() + "/*";
  return faults;
}

class CrashStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SweepEntryNotAsked()) GTEST_SKIP() << "the full sweep runs with MENDRO_CRASH_FULL=1";
  }

  // Flushing is most of a run's time and means nothing for a rebuilt
  // state: the states are rebuilt in memory where there is such a disk.
  ScopedEnv memory_{"TMPDIR", access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm"
                                                                    : std::getenv("TMPDIR")};

  // Runs mendro on `inst` with its changes to the drive recorded into the
  // file `record`.
  static ProcessResult Record(const Installation& inst, const std::string& record,
                              std::map<std::string, std::string> faults = {}) {
    return inst.Run(Recording(inst, record, std::move(faults)));
  }

  // Every distinct planned state of `states`, materialised on a scratch
  // drive and handed to `look`, which settles it into the tally: true when
  // it ran well, or false after counting its fault.
  template <typename Look>
  Tally Explore(const CrashStates& states, size_t sample, unsigned seed, Look look) {
    std::mt19937 random(seed);
    Tally tally;
    std::set<Tree> seen;
    for (const StatePlan& p : Plan(states, sample, &random)) {
      Tree state = states.StateAt(p.cut, p.how, &random);
      ++tally.built;
      if (!seen.insert(state).second) continue;
      ++tally.run;
      TempDir scratch;
      Materialise(state, scratch.path() + "/c");
      look(Installation(scratch.path() + "/c"), "cut at change " + std::to_string(p.cut) + ": ",
           &tally);
    }
    return tally;
  }

  // A state's damage, each line counted under its kind; false when any.
  static bool Sound(std::vector<std::string> damage, const std::string& where, Tally* tally) {
    if (damage.empty()) return true;
    std::set<std::string> kinds;
    for (std::string& d : damage) {
      kinds.insert(KindOf(d));
      d = where + d;
    }
    tally->Faults(kinds, damage);
    return false;
  }

  // Every planned state of an update: nothing torn or lost, then mendro run
  // again finishes the update with the transcript of a clean run (or, on an
  // installation already finished, the transcript of a run over a finished
  // one).
  Tally ExploreUpdate(const CrashStates& states, size_t sample, unsigned seed) {
    return Explore(states, sample, seed, [](const Installation& inst, const std::string& where,
                                            Tally* tally) {
      if (CleanUpCameBack(inst)) {
        tally->Fault("the clean-up of a finished run came back",
                     where + "the update is finished, and still there:" + Joined(Unfinished(inst)));
        return;
      }
      if (!Sound(Damage(inst), where, tally)) return;
      const bool finished = Unfinished(inst).empty();
      const ProcessResult again = inst.Run();
      const ProcessResult& expected = finished ? CleanRuns().again : CleanRuns().update;
      if (again.exitStatus != expected.exitStatus || again.output != expected.output) {
        tally->Fault("the next run did not finish with the usual transcript",
                     where + "the next run said:\n" + again.output);
        return;
      }
      std::vector<std::string> left = Unfinished(inst);
      // A run over a finished update stops at its check and leaves its
      // work folder, empty, as the second of two clean runs does.
      if (finished)
        left.erase(std::remove(left.begin(), left.end(), "Mendro15.2/PATCHED is still there"),
                   left.end());
      if (!left.empty()) {
        tally->Fault("unfinished after the next run", where + Joined(left));
        return;
      }
      ++tally->outcomes[finished ? "finished already" : "finished by the next run"];
    });
  }

  // Every planned state of an undo whose clean run printed `undone`:
  // nothing torn or lost, then the undo run again finishes it (with the
  // clean undo's transcript, or, once the undo's marker is gone and no file
  // is new, the one of an undo with nothing to do), leaving no trace of the
  // update; and the update after it runs as on a fresh installation.
  Tally ExploreUndo(const CrashStates& states, const ProcessResult& undone, size_t sample,
                    unsigned seed) {
    return Explore(states, sample, seed, [&undone](const Installation& inst,
                                                   const std::string& where, Tally* tally) {
      if (!Sound(UndoDamage(inst), where, tally)) return;
      bool left = inst.Exists(kUndoMarker) || inst.Exists(kMarker);
      for (const Revisions& f : Product())
        left = left || (f.changes() && inst.Read(f.name) == f.updated);
      const ProcessResult again = inst.RunWith({"/R", "/U"});
      const ProcessResult& expected = left ? undone : NothingToUndo();
      if (again.exitStatus != expected.exitStatus || again.output != expected.output) {
        tally->Fault("the next undo did not finish with the usual transcript",
                     where + "the next undo said:\n" + again.output);
        return;
      }
      std::vector<std::string> trace;
      for (const Revisions& f : Product())
        if (inst.Read(f.name) != f.original) trace.push_back(f.name + " is not the original");
      for (const char* gone : {kBatch, MENDRO_LEVEL_NAME})
        if (inst.Exists(gone)) trace.push_back(std::string(gone) + " is still there");
      if (!trace.empty()) {
        tally->Fault("the update left a trace after the next undo", where + Joined(trace));
        return;
      }
      const ProcessResult update = inst.Run();
      if (update.exitStatus != EXIT_DONE || update.output != CleanRuns().update.output) {
        tally->Fault("the update after the undo did not run clean",
                     where + "the update said:\n" + update.output);
        return;
      }
      ++tally->outcomes[left ? "finished by the next undo" : "undone already"];
    });
  }

  // What an undo with nothing to do prints: run once on a fresh
  // installation.
  static const ProcessResult& NothingToUndo() {
    static const ProcessResult* result = [] {
      const Installation fresh;
      return new ProcessResult(fresh.RunWith({"/R", "/U"}));
    }();
    return *result;
  }

  // Fails on faults of kinds other than `known`; skips, naming the gap,
  // when only known ones were found.
  void Judge(const Tally& tally, const std::string& name, const std::set<std::string>& known = {},
             const std::string& gap = "") {
    std::cout << tally.Report(name) << "\n";
    RecordProperty(name, tally.Report(name));
    std::set<std::string> unknown;
    for (const std::string& kind : tally.kinds)
      if (!known.count(kind)) unknown.insert(kind);
    EXPECT_TRUE(unknown.empty()) << tally.Report(name) << Joined(tally.faults);
    if (unknown.empty() && !tally.kinds.empty())
      GTEST_SKIP() << "known gap: " << gap << "\n" << tally.Report(name) << Joined(tally.faults);
  }

  static size_t Sample(size_t fallback) {
    const char* states = std::getenv("MENDRO_CRASH_STATES");
    return states != nullptr ? size_t(std::atol(states)) : fallback;
  }

  TempDir records_;
};

// A drive of its own, by the canonical path its files are reached by.
struct Drive {
  TempDir tmp;
  std::string path = fs::canonical(tmp.path()).string() + "/c";
};

// A fresh installation on `drive`.
void Install(const std::string& drive) {
  fs::create_directories(drive + "/LUMENAR");
  for (const Revisions& f : Product()) WriteHostFile(drive + "/LUMENAR/" + f.name, f.original);
}

TEST_F(CrashStatesTest, PowerCutDuringAnUpdateLosesNothingAndTheNextRunFinishesIt) {
  ASSERT_EQ(CleanRuns().update.exitStatus, EXIT_DONE);
  Drive drive;
  Install(drive.path);
  const Installation inst(drive.path);
  CrashStates states(drive.path);
  const std::string record = records_.Path("update.rec");
  const ProcessResult run = Record(inst, record);
  ASSERT_EQ(run.output, CleanRuns().update.output);
  ASSERT_TRUE(states.Load(record));
  // What the run made durable before it ended holds its whole log.
  std::mt19937 none;
  const Tree durable = states.StateAt(states.changes(), Pending::kAllLost, &none);
  const auto log = durable.files.find("LUMENAR/Mendro.Log");
  EXPECT_TRUE(log != durable.files.end() && log->second == inst.Read("Mendro.Log"))
      << "the log is not on disk when the run ends";
  Judge(ExploreUpdate(states, Sample(24), 1), "update");
}

// The run that finishes an update cut short: the first run was killed
// after some modules were in place, with the recovery batch file written.
TEST_F(CrashStatesTest, PowerCutWhileFinishingAKilledUpdateLosesNothing) {
  Drive drive;
  Install(drive.path);
  const Installation inst(drive.path);
  const ProcessResult killed = inst.Run({{"MENDRO_FAULT_KILL", "rename"},
                                         {"MENDRO_FAULT_KILL_AT", "5"},
                                         {"MENDRO_FAULT_KILL_PATHS", "*/LUMENAR/LUMN*.DLL"}});
  ASSERT_EQ(killed.signal, SIGKILL);
  ASSERT_TRUE(PartlyUpdated(inst));
  ASSERT_TRUE(inst.Exists(kBatch));
  CrashStates states(drive.path);
  const std::string record = records_.Path("rerun.rec");
  ASSERT_EQ(Record(inst, record).output, CleanRuns().update.output);
  ASSERT_TRUE(states.Load(record));
  Judge(ExploreUpdate(states, Sample(24), 2), "rerun");
}

// With the flush before each copy is renamed into the installation left
// out of the record, as if the program did not make it, the explorer finds
// torn files: it would notice that safeguard gone.
TEST_F(CrashStatesTest, AnUpdateThatRenamesUnflushedCopiesIsCaught) {
  Drive drive;
  Install(drive.path);
  const Installation inst(drive.path);
  CrashStates states(drive.path);
  const std::string record = records_.Path("unsynced.rec");
  ASSERT_EQ(Record(inst, record, {{"MENDRO_FAULT_RECORD_UNSYNCED", "*/LUMENAR/*.mendro-tmp"}})
                .output,
            CleanRuns().update.output);
  ASSERT_TRUE(states.Load(record));
  const Tally tally = ExploreUpdate(states, Sample(24), 1);
  std::cout << tally.Report("update, flush before rename left out") << "\n";
  EXPECT_TRUE(tally.kinds.count("is torn")) << tally.Report("unsynced");
}

// A fresh installation on a drive of its own, updated cleanly; then its
// undo run (with fault library settings `faults` besides) with its changes
// recorded, the undo's result and the states of its disk.
struct RecordedUndo {
  Drive drive;
  std::unique_ptr<CrashStates> states;
  ProcessResult undone;
};

void RecordUndo(const std::string& record, const std::map<std::string, std::string>& faults,
                RecordedUndo* undo) {
  Install(undo->drive.path);
  const Installation inst(undo->drive.path);
  ASSERT_EQ(inst.Run().output, CleanRuns().update.output);
  undo->states = std::make_unique<CrashStates>(undo->drive.path);
  undo->undone = inst.RunWith({"/R", "/U"}, Recording(inst, record, faults));
  ASSERT_EQ(undo->undone.exitStatus, EXIT_DONE) << undo->undone.output;
  ASSERT_TRUE(undo->states->Load(record));
}

// An undo after a clean update: every state it could leave is sound and
// finished by the undo run again.
TEST_F(CrashStatesTest, PowerCutDuringAnUndoLosesNothingAndTheNextUndoFinishesIt) {
  RecordedUndo undo;
  ASSERT_NO_FATAL_FAILURE(RecordUndo(records_.Path("undo.rec"), {}, &undo));
  // What the undo made durable before it ended holds no backup folder.
  std::mt19937 none;
  EXPECT_EQ(undo.states->StateAt(undo.states->changes(), Pending::kAllLost, &none)
                .folders.count("LUMENAR/" MENDRO_LEVEL_NAME),
            0u)
      << "the backup folder is back after a power cut that follows the undo";
  Judge(ExploreUndo(*undo.states, undo.undone, Sample(24), 4), "undo");
}

// With the flushes of the backup folder left out of the record, as if the
// undo did not make them, the explorer finds states that no undo run again
// finishes soundly: the undo's marker lost while files are put back, or
// gone before the copies it would prove.
TEST_F(CrashStatesTest, AnUndoThatNeverFlushesTheBackupFolderIsCaught) {
  RecordedUndo undo;
  ASSERT_NO_FATAL_FAILURE(RecordUndo(
      records_.Path("undo-unsynced.rec"),
      {{"MENDRO_FAULT_RECORD_UNSYNCED", "*/LUMENAR/" MENDRO_LEVEL_NAME}}, &undo));
  const Tally tally = ExploreUndo(*undo.states, undo.undone, Sample(24), 4);
  std::cout << tally.Report("undo, backup folder flushes left out") << "\n";
  EXPECT_TRUE(tally.kinds.count("files are back and others new, and there is no undo marker"))
      << tally.Report("undo unsynced");
}

// A tool's output at every state: the file that was there or the whole new
// one, and the new one in the state that the tool's exit 0 promised.
struct ToolRun {
  std::string name;
  std::vector<std::string> args;  // "@" stands for the scratch folder
  std::string output;             // relative to the scratch folder
};

std::vector<std::string> Substituted(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> out;
  for (std::string a : args) {
    if (a.compare(0, 1, "@") == 0) a = dir + a.substr(1);
    out.push_back(a);
  }
  return out;
}

// Runs the tool with its changes recorded over an earlier output, and
// looks at the states of its output.
Tally ExploreTool(const ToolRun& t, const std::string& records, size_t sample) {
  TempDir tmp;
  const std::string dir = fs::canonical(tmp.path()).string();
  const std::string previous = "the output of an earlier run\n";
  WriteHostFile(dir + "/" + t.output, previous);
  CrashStates states(dir);
  const std::string record = records + "/" + fs::path(t.name).filename().string() + ".rec";
  const ProcessResult made = RunProcess(t.name, Substituted(t.args, dir),
                                        {{"LD_PRELOAD", FAULTLIB},
                                         {"MENDRO_FAULT_RECORD", record},
                                         {"MENDRO_FAULT_RECORD_PATHS", dir + ":" + dir + "/*"}},
                                        "");
  EXPECT_EQ(made.exitStatus, TOOL_EXIT_OK) << made.errors;
  const std::string updated = ReadHostFile(dir + "/" + t.output);
  Tally tally;
  if (!states.Load(record)) {
    tally.Fault("nothing recorded", "the tool changed nothing");
    return tally;
  }
  std::mt19937 random(3);
  for (const StatePlan& p : Plan(states, sample, &random)) {
    const Tree state = states.StateAt(p.cut, p.how, &random);
    ++tally.built;
    ++tally.run;
    auto at = state.files.find(t.output);
    const std::string now = at == state.files.end() ? "" : at->second;
    const std::string where = "cut at change " + std::to_string(p.cut) + ": the output holds " +
                              std::to_string(now.size()) + " bytes";
    if (now == updated) {
      ++tally.outcomes["new"];
    } else if (p.cut == states.changes() && p.how == Pending::kAllLost) {
      tally.Fault("not new after exit 0", where);
    } else if (now == previous) {
      ++tally.outcomes["old"];
    } else {
      tally.Fault("torn or lost", where);
    }
  }
  return tally;
}

TEST_F(CrashStatesTest, PowerCutNeverTearsTheOutputOfTvx) {
  const ToolRun tvx{TVX,
                    {"apply", "-f", PatchPathOf("LUMNCORE.DLL"),
                     LevelFilePath("LUMNCORE.DLL", FIRST_LEVEL), "@/out"},
                    "out"};
  Judge(ExploreTool(tvx, records_.path(), Sample(100)), "tvx");
}

TEST_F(CrashStatesTest, PowerCutNeverTearsTheOutputOfRcbind) {
  const ToolRun rcbind{RCBIND,
                       {"-I", PAYLOAD_DIR, std::string(PAYLOAD_SOURCE_DIR) + "/mendro.rc", MENDRO,
                        "-o", "@/out", "-f"},
                       "out"};
  Judge(ExploreTool(rcbind, records_.path(), Sample(100)), "rcbind");
}

}  // namespace
