// The undo's check (/C /R) against the undo (/R) over generated undo
// states: sample installations (as laid, without the scripts the update
// adds, with a copy left by an earlier run of a file no longer installed),
// each updated whole, cut short at points along the update, or updated and
// then undone in part; then a backup copy missing, of another revision or
// of another size, or another run holding the installation while the check
// runs; and a sample of the states a power cut could leave an update in.
// In every state the check writes nothing, and its verdict predicts
// the undo: "would apply" is exit 0 with the drive as it was before the
// update (log aside), "would not apply" is exit 1 with the same reason and
// nothing changed, "nothing to undo" is exit 4.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/crash_states.h"
#include "tests/installation.h"
#include "tests/product/file_rows.h"
#include "tests/product/messages.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "update/exit_status.h"

namespace fs = std::filesystem;

namespace {

const char kLog[] = "/LUMENAR/Mendro.Log";
const char kBackup[] = "/LUMENAR/" MENDRO_LEVEL_NAME;

std::map<std::string, std::string> WithoutLog(std::map<std::string, std::string> tree) {
  tree.erase(kLog);
  return tree;
}

// How the installation looked before the update.
struct Scenario {
  const char* name;
  std::vector<std::string> removed;  // installed files taken away first
  std::vector<std::string> stale;    // copies an earlier run left, of files not installed
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"as laid", {}, {}},
      {"without the scripts the update adds",
       {"bundle.cmd", "dockmode.cmd", "freshen.cmd", "keepset.cmd"}, {}},
      {"with a stale copy", {"LUMNBRIM.DLL", "freshen.cmd"}, {"LUMNBRIM.DLL", "freshen.cmd"}},
  };
  return scenarios;
}

// What was done to it: the update whole, cut short by a kill before its
// n-th rename, or whole and then an undo cut short the same way.
struct Outcome {
  const char* name;
  int updateKilledAt;  // 0: not cut short
  int undoKilledAt;    // 0: no undo begun
};

// The update renames each backup copy into place, then its record, then
// each file it puts in place (the scripts last); the undo each file it
// puts back.
const Outcome kOutcomes[] = {
    {"updated", 0, 0},
    {"update cut among the backup copies", 2, 0},
    {"update cut before its record", 28, 0},
    {"update cut among the modules", 34, 0},
    {"update cut among the last modules", 42, 0},
    {"update cut among the scripts", 52, 0},
    {"undo cut among the modules", 0, 3},
    {"undo cut among the last modules", 0, 16},
    {"undo cut among the scripts", 0, 21},
};

ProcessResult Killed(const Installation& inst, const std::vector<std::string>& args, int at) {
  return inst.RunWith(args, {{"MENDRO_FAULT_KILL", "rename"},
                             {"MENDRO_FAULT_KILL_AT", std::to_string(at)}});
}

std::string Original(const std::string& name) {
  for (const Revisions& f : Product())
    if (f.name == name) return f.original;
  return "";
}

// The first patched product file that is still new, whose backup copy the
// undo still needs; "" when there is none.
std::string StillNew(const Installation& inst) {
  for (const Revisions& f : Product())
    if (f.changes() && !f.script() && inst.Exists(f.name) && inst.Read(f.name) == f.updated)
      return f.name;
  return "";
}

// What is done to the state before the check: false when it does not
// apply there (no copy still needed), and the state is left out.
struct Spoiler {
  const char* name;
  std::function<bool(const Installation&)> spoil;
  bool holdLock;  // another run holds the installation while the check runs
};

std::string CopyOf(const Installation& inst, const std::string& name) {
  return inst.dir() + "/" MENDRO_LEVEL_NAME "/" + name;
}

const std::vector<Spoiler>& Spoilers() {
  static const std::vector<Spoiler> spoilers = {
      {"as left", [](const Installation&) { return true; }, false},
      {"a backup copy missing",
       [](const Installation& i) {
         const std::string name = StillNew(i);
         return !name.empty() && fs::remove(CopyOf(i, name));
       },
       false},
      {"a backup copy of another revision",
       [](const Installation& i) {
         const std::string name = StillNew(i);
         if (name.empty() || !fs::exists(CopyOf(i, name))) return false;
         WriteHostFile(CopyOf(i, name), i.Read(name));
         return true;
       },
       false},
      {"a backup copy of another size",
       [](const Installation& i) {
         const std::string name = StillNew(i);
         if (name.empty() || !fs::exists(CopyOf(i, name))) return false;
         WriteHostFile(CopyOf(i, name), Original(name) + '\0');
         return true;
       },
       false},
      {"another run holding the installation", [](const Installation&) { return true; }, true},
  };
  return spoilers;
}

// The text between the display line (and the note of a run that holds
// the installation) and the closing line `last`: the check's lines, with
// the reason of a refusal.
std::string Between(const std::string& output, const std::string& first, const std::string& last) {
  size_t from = output.find(first);
  if (from == std::string::npos) return "<no " + first + ">";
  from += first.size();
  if (output.compare(from, std::string(MSG_UNDO_WOULD_WAIT).size(), MSG_UNDO_WOULD_WAIT) == 0)
    from += std::string(MSG_UNDO_WOULD_WAIT).size();
  if (output.size() < last.size() || output.compare(output.size() - last.size(), last.size(), last))
    return "<no " + last + ">";
  return output.substr(from, output.size() - last.size() - from);
}

class UndoAgreementTest : public ::testing::Test {
 protected:
  ScopedEnv memory_{"TMPDIR", access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm"
                                                                   : std::getenv("TMPDIR")};
};

TEST_F(UndoAgreementTest, TheCheckOfTheUndoPredictsTheUndo) {
  const std::string checkDisplay = Text(MSG_UNDO_CHECK_DISPLAY, "C:\\LUMENAR");
  const std::string undoDisplay = UndoDisplayText("C:\\LUMENAR");
  std::map<std::string, int> verdicts;
  int states = 0, agreements = 0;
  auto judge = [&](const std::string& what, const Installation& inst,
                   const std::map<std::string, std::string>& before, bool holdLock) {
    SCOPED_TRACE(what);
    ++states;
    const auto laid = HostTree(inst.drive());
    int holder = -1;
    if (holdLock) {
      holder = open(inst.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      EXPECT_EQ(flock(holder, LOCK_EX), 0);
    }
    const ProcessResult check = inst.RunWith({"/C", "/R"});
    if (holder >= 0) close(holder);
    EXPECT_EQ(HostTree(inst.drive()), laid) << "the check wrote";
    EXPECT_EQ(holdLock, check.output.find(MSG_UNDO_WOULD_WAIT) != std::string::npos);
    const ProcessResult undo = inst.RunWith({"/R", "/U"});
    const auto after = WithoutLog(HostTree(inst.drive()));
    bool agree = false;
    switch (check.exitStatus) {
      case EXIT_DONE:
        ++verdicts["would apply"];
        agree = undo.exitStatus == EXIT_DONE && after == WithoutLog(before);
        break;
      case EXIT_FAILED:
        ++verdicts["would not apply"];
        agree = undo.exitStatus == EXIT_FAILED && after == WithoutLog(laid) &&
                undo.errors == check.errors &&
                Between(check.output, checkDisplay, MSG_UNDO_WOULD_NOT_APPLY) ==
                    Between(undo.output, undoDisplay, MSG_UNDO_REFUSED);
        break;
      case EXIT_NOTHING_TO_UNDO:
        ++verdicts["nothing to undo"];
        agree = undo.exitStatus == EXIT_NOTHING_TO_UNDO;
        break;
      default:
        ADD_FAILURE() << "the check exits " << check.exitStatus << "\n" << check.output;
    }
    EXPECT_TRUE(agree) << "the check said (" << check.exitStatus << "):\n"
                       << check.output << check.errors << "the undo said (" << undo.exitStatus
                       << "):\n"
                       << undo.output << undo.errors;
    agreements += agree ? 1 : 0;
  };

  for (const Scenario& scenario : Scenarios()) {
    Installation laid;
    for (const std::string& name : scenario.removed) fs::remove(laid.dir() + "/" + name);
    const auto before = HostTree(laid.drive());
    for (const std::string& name : scenario.stale) {
      fs::create_directories(laid.dir() + "/" MENDRO_LEVEL_NAME);
      WriteHostFile(CopyOf(laid, name), Original(name));
    }
    {
      DriveCopy never(laid.drive());
      judge(std::string(scenario.name) + ", never updated", never.inst(), before, false);
    }
    for (const Outcome& outcome : kOutcomes) {
      DriveCopy done(laid.drive());
      if (outcome.updateKilledAt)
        Killed(done.inst(), {"/U"}, outcome.updateKilledAt);
      else
        ASSERT_EQ(done.inst().Run().exitStatus, EXIT_DONE);
      if (outcome.undoKilledAt) Killed(done.inst(), {"/R", "/U"}, outcome.undoKilledAt);
      for (const Spoiler& spoiler : Spoilers()) {
        DriveCopy state(done.inst().drive());
        if (!spoiler.spoil(state.inst())) continue;
        judge(std::string(scenario.name) + ", " + outcome.name + ", " + spoiler.name,
              state.inst(), before, spoiler.holdLock);
      }
    }
  }
  // The states a power cut could leave an update of the installation as
  // laid in (the crash-state explorer's, tests/crash_states.h): a sample of
  // the cut points, pending changes settled at random with a fixed seed,
  // each state once.
  {
    Installation laid;
    const auto before = HostTree(laid.drive());
    CrashStates cuts(laid.drive());
    TempDir outside;
    const std::string record = outside.Path("record");
    ASSERT_EQ(laid.Run({{"MENDRO_FAULT_RECORD", record},
                        {"MENDRO_FAULT_RECORD_PATHS", laid.drive() + ":" + laid.drive() + "/*"}})
                  .exitStatus,
              EXIT_DONE);
    ASSERT_TRUE(cuts.Load(record));
    const std::vector<size_t> points = cuts.Cuts();
    std::mt19937 random(20270105);
    std::uniform_int_distribution<size_t> anyPoint(0, points.size() - 1);
    std::set<Tree> seen;
    for (int i = 0; i < 24; ++i) {
      const size_t cut = points[anyPoint(random)];
      Tree state = cuts.StateAt(cut, Pending::kRandom, &random);
      if (!seen.insert(state).second) continue;
      TempDir scratch;
      Materialise(state, scratch.path() + "/c");
      judge("a power cut at change " + std::to_string(cut) + " of the update",
            Installation(scratch.path() + "/c"), before, false);
    }
  }
  std::printf("undo states: %d, the check's verdict agreeing with the undo: %d\n", states,
              agreements);
  for (const auto& [verdict, count] : verdicts) std::printf("  %s: %d\n", verdict.c_str(), count);
  EXPECT_EQ(agreements, states);
  // Every verdict is put to the proof.
  EXPECT_EQ(verdicts.size(), 3u);
}

}  // namespace
