// Check mode's verdict against what the update then does, over installation
// states made by a seeded generator rather than listed: payloads with a
// patch removed, damaged or of another row; files of either revision, mixed,
// missing, unreadable (a directory or a FIFO in a file's place) or foreign;
// a marker of an update cut short; a stale backup copy; free space around
// the update's estimate; another run holding the installation. On every state `mendro /C` must predict `mendro /U`:
//
//   "would apply"      => /U exits 0, every file check mode found of either
//                         revision is new, every script the payload's, and
//                         no marker or work file stays;
//   "would not apply"  => /U exits 1 and says each reason check mode gave,
//                         and no installed file or backup copy changed
//                         (nothing at all, where it refused before its
//                         phases);
//   "at level"         => /U exits 3 and changes nothing but its log, and
//                         no marker of an unfinished update is there.
//
// The same holds over a sample of the states that a power cut could leave
// an update in (the crash-state explorer's, tests/crash_states.h). Each
// test prints how many states it made and how many agreed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/crash_states.h"
#include "tests/product/file_rows.h"
#include "tests/product/messages.h"
#include "tests/product/sample_product.h"
#include "tests/support/process.h"
#include "tests/support/tmpfs_mount.h"
#include "update/exit_status.h"

namespace fs = std::filesystem;

namespace {

const std::string kPayload = PAYLOAD_DIR;
const std::string kPayloadSource = PAYLOAD_SOURCE_DIR;
const std::string kInstalled = kPayload + "/installed";
const std::string kScripts = kPayloadSource + "/scripts";
const std::string kBackupName = MENDRO_LEVEL_NAME;

// ---- Payloads -------------------------------------------------------------

// The copies of mendro a state may carry, bound once for the whole test.
struct Payloads {
  TempDir dir;
  std::string asBuilt = MENDRO;
  std::string patchRemoved;   // LUMNCORE.DLL's patch left out of the binding
  std::string otherRowPatch;  // LUMNBRIM.DLL's patch bound under LUMNAXIS.DLL's id
  std::string damaged;        // the bytes of LUMNAXIS.DLL's patch changed

  Payloads() {
    patchRemoved = Bind("removed", [](std::string& rc, const std::string&) {
      const std::string line = LineOf(rc, "LUMNCORE.PAT");
      rc.erase(rc.find(line), line.size());
    });
    otherRowPatch = Bind("other", [](std::string&, const std::string& at) {
      WriteHostFile(at + "/LUMNAXIS.PAT", ReadHostFile(kPayload + "/LUMNBRIM.PAT"));
    });
    damaged = dir.Path("damaged");
    std::string image = ReadHostFile(MENDRO);
    const std::string patch = ReadHostFile(kPayload + "/LUMNAXIS.PAT");
    const size_t at = image.rfind(patch);
    if (at != std::string::npos) image[at + patch.size() / 2] ^= 0x5A;
    WriteHostFile(damaged, image);
    fs::permissions(damaged, fs::perms::owner_all);
  }

  // The line of the resource description that binds `file`, line end included.
  static std::string LineOf(const std::string& rc, const std::string& file) {
    const size_t at = rc.find(file);
    const size_t begin = rc.rfind('\n', at) + 1;
    return rc.substr(begin, rc.find('\n', at) + 1 - begin);
  }

  // mendro bound with the build's description as `change` leaves it (its
  // text, and the folder beside it whose files are bound first).
  std::string Bind(const std::string& name, void (*change)(std::string& rc, const std::string& at)) {
    const std::string at = dir.Path(name);
    fs::create_directories(at);
    fs::copy(kPayloadSource + "/scripts", at + "/scripts");
    std::string rc = ReadHostFile(kPayloadSource + "/mendro.rc");
    change(rc, at);
    WriteHostFile(at + "/mendro.rc", rc);
    const std::string exe = at + "/mendro";
    // Bound by the tests' binder, which judges nothing: rcbind refuses the
    // payloads damaged on purpose, as mendro does.
    const ProcessResult bound = RunProcess(
        BIND_UNJUDGED,
        {"-I", kPayloadSource, "-I", kPayload, at + "/mendro.rc", MENDRO, exe}, {}, "");
    EXPECT_EQ(bound.exitStatus, 0) << bound.errors;
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
  }
};

const Payloads& BoundPayloads() {
  static const Payloads* payloads = new Payloads;
  return *payloads;
}

// ---- States ---------------------------------------------------------------

// A small generator of its own, so that the states do not change with the
// library's.
class Seeded {
 public:
  explicit Seeded(uint32_t seed) : state_(seed) {}
  uint32_t Below(uint32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % n;
  }
  bool OneIn(uint32_t n) { return Below(n) == 0; }

 private:
  uint32_t state_;
};

enum class Base { kOriginal, kNew, kMixed };

struct State {
  int payload = 0;  // 0 as built, 1 a patch removed, 2 another row's patch, 3 damaged
  Base base = Base::kOriginal;
  bool updateMarker = false;
  bool undoMarker = false;
  std::vector<std::string> missing, unreadable, foreign;
  bool scriptEdited = false;
  bool staleBackup = false;
  long freeBytes = 0;  // 0: the drive as it is
  bool locked = false;
  bool unreadableAreFifos = false;  // else directories

  std::string Describe() const {
    const char* payloads[] = {"as built", "patch removed", "other row's patch", "damaged"};
    const char* bases[] = {"original", "new", "mixed"};
    std::string text = std::string("payload ") + payloads[payload] + ", files " +
                       bases[int(base)];
    for (const auto& n : missing) text += ", " + n + " missing";
    for (const auto& n : unreadable) text += ", " + n + (unreadableAreFifos ? " a FIFO" : " a directory");
    for (const auto& n : foreign) text += ", " + n + " foreign";
    if (scriptEdited) text += ", view.cmd edited";
    if (updateMarker) text += ", UPDATING.RUN";
    if (undoMarker) text += ", UNDOING.RUN";
    if (staleBackup) text += ", a stale backup copy";
    if (freeBytes) text += ", " + std::to_string(freeBytes) + " bytes free";
    if (locked) text += ", locked by another run";
    return text;
  }
};

std::vector<std::string> PatchedNames() {
  std::vector<std::string> names;
  for (const FileRow& r : kFileRows)
    if (r.patched()) names.push_back(r.name);
  return names;
}

State MakeState(Seeded& g) {
  static const std::vector<std::string> patched = PatchedNames();
  auto pick = [&] { return patched[g.Below(uint32_t(patched.size()))]; };
  State s;
  s.payload = g.Below(5) < 3 ? 0 : int(1 + g.Below(3));
  const Base bases[] = {Base::kOriginal, Base::kOriginal, Base::kNew, Base::kMixed};
  s.base = bases[g.Below(4)];
  s.updateMarker = g.OneIn(4);
  s.undoMarker = g.OneIn(16);
  if (g.OneIn(3)) s.missing.push_back(pick());
  if (g.OneIn(8)) s.unreadable.push_back(pick());
  if (g.OneIn(8)) s.foreign.push_back(pick());
  s.scriptEdited = g.OneIn(6);
  s.staleBackup = g.OneIn(4);
  // Around the update's estimate of the sample product (some 8 MB with its
  // margin), and just above the floor of 5,242,880 bytes.
  const long figures[] = {0, 0, 0, 5300000, 7000000, 8000000, 9000000, 11000000};
  s.freeBytes = figures[g.Below(8)];
  s.locked = g.OneIn(10);
  s.unreadableAreFifos = g.OneIn(2);
  return s;
}

// ---- The drive --------------------------------------------------------------

class Drive {
 public:
  // With `mountBytes`, the drive is a tmpfs of that size of its own.
  explicit Drive(const State& s, unsigned long mountBytes = 0)
      : drive_(tmp_.path() + "/c"), install_(drive_ + "/LUMENAR") {
    fs::create_directories(drive_);
    if (mountBytes) {
      mount_ = std::make_unique<TmpfsMount>(drive_, mountBytes);
      if (!mount_->mounted()) return;
    }
    fs::create_directories(install_);
    int i = 0;
    for (const FileRow& r : kFileRows) {
      const bool newer = r.patched() && (s.base == Base::kNew || (s.base == Base::kMixed && i++ % 2));
      fs::copy_file((newer ? LevelDir(kNewLevel) : kInstalled) + "/" + r.name, install_ + "/" + r.name);
    }
    for (const ScriptRow& sr : kScriptRows) {
      const std::string from = (s.base == Base::kOriginal ? kInstalled : kScripts) + "/" + sr.name;
      if (fs::exists(from))
        fs::copy_file(from, install_ + "/" + sr.name, fs::copy_options::overwrite_existing);
    }
    for (const auto& n : s.missing) fs::remove(install_ + "/" + n);
    for (const auto& n : s.foreign) WriteHostFile(install_ + "/" + n, "a private fix of " + n);
    for (const auto& n : s.unreadable) {
      fs::remove(install_ + "/" + n);
      if (s.unreadableAreFifos)
        mkfifo((install_ + "/" + n).c_str(), 0644);
      else
        fs::create_directories(install_ + "/" + n);
    }
    if (s.scriptEdited) WriteHostFile(install_ + "/view.cmd", "/* mine */\r\n");
    const std::string backup = install_ + "/" + kBackupName;
    if (s.updateMarker || s.undoMarker || s.staleBackup) fs::create_directories(backup);
    if (s.updateMarker) WriteHostFile(backup + "/UPDATING.RUN", "begun\r\n");
    if (s.undoMarker) WriteHostFile(backup + "/UNDOING.RUN", "begun\r\n");
    if (s.staleBackup) WriteHostFile(backup + "/LUMNTIDE.DLL", "an old copy of another time");
    env_ = {{"OS2_DRIVE_C", drive_}, {"LIBPATH", "C:\\LUMENAR"}};
    if (s.freeBytes) {
      // The drive tells that figure, and holds no more than that.
      env_["LD_PRELOAD"] = FAULTLIB;
      env_["MENDRO_FAULT_STATVFS_FREE"] = std::to_string(s.freeBytes);
      env_["MENDRO_FAULT_FULL"] = drive_ + "/*";
      env_["MENDRO_FAULT_FULL_AFTER"] = std::to_string(s.freeBytes);
    }
  }

  // The drive as `tree` holds it (a tree of the whole drive).
  explicit Drive(const Tree& tree) : drive_(tmp_.path() + "/c"), install_(drive_ + "/LUMENAR") {
    fs::create_directories(drive_);
    Materialise(tree, drive_);
    env_ = {{"OS2_DRIVE_C", drive_}, {"LIBPATH", "C:\\LUMENAR"}};
  }

  ProcessResult Run(const std::string& program, const std::string& mode) const {
    return RunProcess(program, {mode}, env_, "");
  }
  const std::map<std::string, std::string>& env() const { return env_; }
  // Why the drive's mount was refused; "" when it has none or it is there.
  std::string refusal() const { return mount_ && !mount_->mounted() ? mount_->refusal() : ""; }
  const std::string& drive() const { return drive_; }
  const std::string& install() const { return install_; }

 private:
  TempDir tmp_;
  std::string drive_, install_;
  std::unique_ptr<TmpfsMount> mount_;  // unmounted before tmp_ goes
  std::map<std::string, std::string> env_;
};

// ---- Verdicts ---------------------------------------------------------------

enum class Verdict { kApply, kNotApply, kAtLevel, kOther };

Verdict VerdictOf(const ProcessResult& check) {
  if (check.exitStatus == EXIT_DONE && check.output.find(MSG_WOULD_APPLY) != std::string::npos)
    return Verdict::kApply;
  if (check.exitStatus == EXIT_AT_LEVEL && check.output.find(MSG_AT_LEVEL) != std::string::npos)
    return Verdict::kAtLevel;
  if (check.exitStatus == EXIT_FAILED) return Verdict::kNotApply;
  return Verdict::kOther;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
    lines.push_back(text.substr(begin, end + 1 - begin));
  return lines;
}

// The reasons check mode gives for its no: the lines after its rows and
// its write access lines, up to the verdict (or all it said after the
// banner, when it stopped before its rows).
std::vector<std::string> Reasons(const ProcessResult& check) {
  std::string text = check.output;
  const std::string display = Text(MSG_CHECK_DISPLAY, "C:\\LUMENAR");
  if (text.find(display) != std::string::npos)
    text = text.substr(text.find(display) + display.size());
  else if (text.find(BannerText()) == 0)
    text = text.substr(BannerText().size());
  const size_t access = text.find(MSG_WRITE_ACCESS_HEADING);
  if (access != std::string::npos) text = text.substr(access + std::string(MSG_WRITE_ACCESS_HEADING).size());
  std::vector<std::string> reasons;
  for (const std::string& line : Lines(text)) {
    if (line == "\n" || line[0] == '\t' || line == MSG_WOULD_NOT_APPLY) continue;
    reasons.push_back(line);
  }
  // An unfinished undo keeps the update from starting, whatever else check
  // mode found: that is the reason the update gives.
  if (check.output.find(MSG_UNDO_UNFINISHED_NOTE) != std::string::npos)
    return Lines(MSG_UNDO_UNFINISHED_REFUSES);
  return reasons;
}

// The drive without what a refused run may leave there: its log, and the
// empty work directory of a revision check that refused.
std::map<std::string, std::string> Kept(std::map<std::string, std::string> tree) {
  for (auto it = tree.begin(); it != tree.end();) {
    const std::string& name = it->first;
    const bool left = name == "/LUMENAR/Mendro.Log" ||
                      name == "/LUMENAR/" + kBackupName + "/PATCHED" ||
                      (name == "/LUMENAR/" + kBackupName && it->second == "<dir>");
    it = left ? tree.erase(it) : std::next(it);
  }
  return tree;
}

// The names that differ between two trees, for a failure's message.
std::string TreeChanges(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string text;
  for (const auto& [name, bytes] : after) {
    auto found = before.find(name);
    if (found == before.end()) text += " +" + name;
    else if (found->second != bytes) text += " ~" + name;
  }
  for (const auto& [name, bytes] : before)
    if (!after.count(name)) text += " -" + name;
  return text;
}

// The rows check mode found of either revision: those the update brings new.
std::vector<std::string> RowsOfEitherRevision(const ProcessResult& check) {
  std::vector<std::string> names;
  for (const FileRow& r : kFileRows)
    for (const char* answer : {MSG_INSTALLED_REVISION, MSG_ALREADY_NEW})
      if (check.output.find(Row(MSG_CHECK_MODE_ROW, r.name) + answer) != std::string::npos)
        names.push_back(r.name);
  return names;
}

// Where /U did not do what /C said, one line each; empty when they agree.
std::vector<std::string> Disagreements(const Drive& d, const ProcessResult& check,
                                       const std::map<std::string, std::string>& before,
                                       const ProcessResult& update) {
  std::vector<std::string> faults;
  const auto after = HostTree(d.drive());
  switch (VerdictOf(check)) {
    case Verdict::kApply: {
      if (update.exitStatus != EXIT_DONE)
        faults.push_back("would apply, but /U exited " + std::to_string(update.exitStatus));
      for (const std::string& name : RowsOfEitherRevision(check))
        if (ReadHostFile(d.install() + "/" + name) != ReadHostFile(LevelFilePath(name, kNewLevel)))
          faults.push_back("would apply, but " + name + " is not new");
      for (const ScriptRow& s : kScriptRows)
        if (ReadHostFile(d.install() + "/" + s.name) != ReadHostFile(kScripts + "/" + s.name))
          faults.push_back(std::string("would apply, but ") + s.name + " is not the payload's");
      for (const char* left : {"/UPDATING.RUN", "/PATCHED"})
        if (fs::exists(d.install() + "/" + kBackupName + left))
          faults.push_back(std::string("would apply, but ") + left + " stays");
      break;
    }
    case Verdict::kNotApply: {
      if (update.exitStatus != EXIT_FAILED)
        faults.push_back("would not apply, but /U exited " + std::to_string(update.exitStatus));
      for (const std::string& reason : Reasons(check))
        if (update.output.find(reason) == std::string::npos)
          faults.push_back("/U did not say: " + reason);
      // Refused before its phases, the update leaves the drive as it was;
      // the refusal for an unfinished undo is logged, as the undo's own
      // records are.
      const bool logged = update.output.find(MSG_EXPORT_HEADING) != std::string::npos ||
                          update.output.find(MSG_UNDO_UNFINISHED_REFUSES) != std::string::npos;
      if (logged ? Kept(after) != Kept(before) : after != before)
        faults.push_back("would not apply, but /U changed the drive:" + TreeChanges(before, after));
      break;
    }
    case Verdict::kAtLevel: {
      if (update.exitStatus != EXIT_AT_LEVEL)
        faults.push_back("at level, but /U exited " + std::to_string(update.exitStatus));
      auto a = after, b = before;
      a.erase("/LUMENAR/Mendro.Log");
      b.erase("/LUMENAR/Mendro.Log");
      if (a != b) faults.push_back("at level, but /U changed the drive");
      // At the level is finished: no update stays begun and not finished.
      if (fs::exists(d.install() + "/" + kBackupName + "/UPDATING.RUN"))
        faults.push_back("at level, but UPDATING.RUN stays");
      break;
    }
    case Verdict::kOther:
      faults.push_back("no verdict: exit " + std::to_string(check.exitStatus) + "\n" + check.output);
      break;
  }
  return faults;
}

// The installation held by another run (this test) while `during` runs.
class HeldLock {
 public:
  explicit HeldLock(const std::string& dir)
      : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// /U started while the installation is held: it says that it waits and
// changes nothing while it does; once the lock is given back, it runs.
ProcessResult UpdateAfterWaiting(const Drive& d, const std::string& program,
                                 HeldLock& lock, std::vector<std::string>* faults) {
  TempDir outside;
  const std::string said = outside.Path("errors");
  const auto before = HostTree(d.drive());
  ProcessResult update;
  std::atomic<bool> done{false};
  std::thread run([&] {
    update = RunProcess(program, {"/U"}, d.env(), "", StandardErrorTo(said));
    done = true;
  });
  const std::string waiting = Text(MSG_REASON, MSG_REASON_WAITING(std::string("C:\\LUMENAR")).c_str());
  for (int i = 0; i < 400 && !done && ReadHostFile(said) != waiting; ++i) usleep(25 * 1000);
  if (done) faults->push_back("/U did not wait for the other run");
  if (HostTree(d.drive()) != before) faults->push_back("/U changed the drive while it waited");
  lock.Release();
  run.join();
  return update;
}

// What a state whose runs disagree shows: the faults, then both runs.
std::string Explained(const std::vector<std::string>& faults, const ProcessResult& check,
                      const ProcessResult& update) {
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  return text + "--- /C:\n" + check.output + check.errors + "--- /U:\n" + update.output +
         update.errors;
}

TEST(AgreementTest, CheckModePredictsTheUpdateOnGeneratedStates) {
  const Payloads& payloads = BoundPayloads();
  const std::string programs[] = {payloads.asBuilt, payloads.patchRemoved, payloads.otherRowPatch,
                                  payloads.damaged};
  Seeded g(20270105);
  const int kStates = 96;
  int agreed = 0;
  std::map<Verdict, int> verdicts;
  for (int n = 0; n < kStates; ++n) {
    const State s = MakeState(g);
    SCOPED_TRACE(std::to_string(n) + ": " + s.Describe());
    Drive d(s);
    const std::string& program = programs[s.payload];
    const ProcessResult check = d.Run(program, "/C");
    const Verdict verdict = VerdictOf(check);
    ++verdicts[verdict];
    std::vector<std::string> faults;
    const auto before = HostTree(d.drive());
    ProcessResult update;
    if (s.locked && s.payload != 0) {
      // A payload that mendro refuses is refused before the lock is asked
      // for: the update does not wait, and says what check mode said.
      HeldLock lock(d.install());
      update = d.Run(program, "/U");
    } else if (s.locked) {
      // Held by another run, check mode cannot promise anything: it says
      // so, and the update waits. Given back, the update does what check
      // mode says of the installation as it then stands.
      HeldLock lock(d.install());
      const ProcessResult held = d.Run(program, "/C");
      if (held.exitStatus != EXIT_FAILED ||
          held.output.find(Text(MSG_OTHER_RUN_NOTE, "C:\\LUMENAR")) == std::string::npos)
        faults.push_back("/C while another run works did not say so:\n" + held.output);
      if (HostTree(d.drive()) != before) faults.push_back("/C changed the drive");
      update = UpdateAfterWaiting(d, program, lock, &faults);
    } else {
      update = d.Run(program, "/U");
    }
    for (const std::string& fault : Disagreements(d, check, before, update)) faults.push_back(fault);
    EXPECT_TRUE(faults.empty()) << Explained(faults, check, update);
    agreed += faults.empty();
  }
  std::printf("%d states, %d agreements (would apply %d, would not apply %d, at level %d)\n",
              kStates, agreed, verdicts[Verdict::kApply], verdicts[Verdict::kNotApply],
              verdicts[Verdict::kAtLevel]);
  // The generator reaches every verdict.
  EXPECT_GT(verdicts[Verdict::kApply], 0);
  EXPECT_GT(verdicts[Verdict::kNotApply], 0);
  EXPECT_GT(verdicts[Verdict::kAtLevel], 0);
}

// The states a power cut could leave one update of a fresh installation
// in: every change of the recorded run under the drive, and a sample of
// its cut points with their pending changes settled at random (fixed
// seed), each state once. The cut after the run's end is always among them.
std::vector<Tree> CrashStateSample(size_t count) {
  const Drive recorded{State{}};
  const std::string drive = fs::canonical(recorded.drive()).string();
  CrashStates states(drive);
  TempDir outside;
  const std::string record = outside.Path("record");
  std::map<std::string, std::string> env = recorded.env();
  env["OS2_DRIVE_C"] = drive;
  env["LD_PRELOAD"] = FAULTLIB;
  env["MENDRO_FAULT_RECORD"] = record;
  env["MENDRO_FAULT_RECORD_PATHS"] = drive + ":" + drive + "/*";
  const ProcessResult run = RunProcess(MENDRO, {"/U"}, env, "");
  EXPECT_EQ(run.exitStatus, EXIT_DONE) << run.output << run.errors;
  if (!states.Load(record)) {
    ADD_FAILURE() << "the update's run recorded no change";
    return {};
  }
  const std::vector<size_t> cuts = states.Cuts();
  std::mt19937 random(20270105);
  std::uniform_int_distribution<size_t> anyCut(0, cuts.size() - 1);
  std::set<Tree> seen;
  std::vector<Tree> sample;
  auto take = [&](size_t cut, Pending how) {
    Tree state = states.StateAt(cut, how, &random);
    if (seen.insert(state).second) sample.push_back(std::move(state));
  };
  take(states.changes(), Pending::kAllLost);
  for (size_t tries = 0; sample.size() < count && tries < 4 * count; ++tries)
    take(cuts[anyCut(random)], Pending::kRandom);
  return sample;
}

TEST(CrashStateAgreementTest, CheckModePredictsTheUpdateOnPowerCutStates) {
  const std::vector<Tree> sample = CrashStateSample(24);
  int agreed = 0;
  std::map<Verdict, int> verdicts;
  for (size_t n = 0; n < sample.size(); ++n) {
    SCOPED_TRACE("power-cut state " + std::to_string(n));
    Drive d(sample[n]);
    const ProcessResult check = d.Run(MENDRO, "/C");
    ++verdicts[VerdictOf(check)];
    const auto before = HostTree(d.drive());
    const ProcessResult update = d.Run(MENDRO, "/U");
    const std::vector<std::string> faults = Disagreements(d, check, before, update);
    EXPECT_TRUE(faults.empty()) << Explained(faults, check, update);
    agreed += faults.empty();
  }
  std::printf("%zu power-cut states, %d agreements (would apply %d, would not apply %d, at level %d)\n",
              sample.size(), agreed, verdicts[Verdict::kApply], verdicts[Verdict::kNotApply],
              verdicts[Verdict::kAtLevel]);
  // The cuts reach an update still to finish and one already finished.
  EXPECT_GT(verdicts[Verdict::kApply], 0);
  EXPECT_GT(verdicts[Verdict::kAtLevel], 0);
}

// Real drives of sizes around what the update writes on the sample
// product (tmpfs mounted as root): the room check mode counts must be the
// room the update finds, to the allocation unit, with the installation's
// own files on the drive.
TEST(MountedAgreementTest, CheckModePredictsTheUpdateOnSmallDrives) {
  int states = 0, agreed = 0;
  std::map<Verdict, int> verdicts;
  for (unsigned long mib = 7; mib <= 16; ++mib) {
    for (bool brimMissing : {false, true}) {
      State s;
      if (brimMissing) s.missing.push_back("LUMNBRIM.DLL");
      SCOPED_TRACE(std::to_string(mib) + " MiB drive, " + s.Describe());
      Drive d(s, mib << 20);
      if (!d.refusal().empty()) GTEST_SKIP() << d.refusal();
      const ProcessResult check = d.Run(MENDRO, "/C");
      ++verdicts[VerdictOf(check)];
      const auto before = HostTree(d.drive());
      const ProcessResult update = d.Run(MENDRO, "/U");
      const std::vector<std::string> faults = Disagreements(d, check, before, update);
      EXPECT_TRUE(faults.empty()) << faults[0] << "\n--- /C:\n" << check.output
                                  << "--- /U:\n" << update.output;
      ++states;
      agreed += faults.empty();
    }
  }
  std::printf("%d drives, %d agreements (would apply %d, would not apply %d)\n", states, agreed,
              verdicts[Verdict::kApply], verdicts[Verdict::kNotApply]);
  // The sizes reach both answers.
  EXPECT_GT(verdicts[Verdict::kApply], 0);
  EXPECT_GT(verdicts[Verdict::kNotApply], 0);
}

}  // namespace
