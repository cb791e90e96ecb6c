/*
 * Runs the mendro program on sample installations and judges what it leaves by comparing each file
 * with the two revisions that Product() holds. An Installation turns a drive folder into paths, an
 * environment and a child process, and CleanRuns() keeps the outcome of two undisturbed runs in a
 * row for comparison. Damage() and UndoDamage() list what an interrupted update or undo must not
 * leave; Damage() asks Unfinished() whether a missing marker matters. The judging functions only
 * read the drive, so a test can call them between runs in any order.
 */
#include "tests/installation.h"

#include <filesystem>

#include "tests/product/messages.h"
#include "tests/product/sample_product.h"

namespace fs = std::filesystem;

const char kMarker[] = MENDRO_LEVEL_NAME "/UPDATING.RUN";
const char kBatch[] = RECOVERY_BATCH_NAME;
const char kUndoMarker[] = MENDRO_LEVEL_NAME "/UNDOING.RUN";

const std::vector<Revisions>& Product() {
  // Built on the first call and kept until the program ends, so callers may hold references into
  // it.
  static const std::vector<Revisions> product = [] {
    std::vector<Revisions> files;
    for (const std::string& name : ProductNames())
      files.push_back({name, ProductBytes(name, FIRST_LEVEL), ProductBytes(name, kNewLevel)});
    return files;
  }();
  return product;
}

// Members are initialized in the order the class declares them: sample_ has to stay declared
// first, because the other two read from it.
Installation::Installation()
    : sample_(std::make_unique<SampleDrive>()),
      drive_(sample_->drive()),
      dir_(sample_->install()) {}

// sample_ stays null: the folder belongs to the caller. Nothing is read here, so the folder may be
// filled later, as DriveCopy does.
Installation::Installation(const std::string& drive)
    : drive_(drive), dir_(drive + "/LUMENAR") {}

ProcessResult Installation::Run(const std::map<std::string, std::string>& faults) const {
  return RunWith({"/U"}, faults);
}

ProcessResult Installation::RunWith(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& faults,
                                    const std::string& input) const {
  std::map<std::string, std::string> env = InstallationEnv(drive_);
  if (!faults.empty()) env["LD_PRELOAD"] = FAULTLIB;
  // Written last, so an entry in `faults` replaces one of the same name from the installation's
  // environment.
  for (const auto& [name, value] : faults) env[name] = value;
  return RunProcess(MENDRO, args, env, input);
}

std::string Installation::Read(const std::string& relative) const {
  return ReadHostFile(dir_ + "/" + relative);
}

bool Installation::Exists(const std::string& relative) const {
  return fs::exists(dir_ + "/" + relative);
}

std::string Installation::Log() const { return MaskTimestamps(Read("Mendro.Log")); }

std::vector<std::string> Installation::Leftovers() const {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(drive_)) {
    const std::string name = e.path().filename().string();
    // Only the last part of the path is tested, so a directory can match too, and its contents are
    // still visited.
    if (name[0] == '.' || name.find(".mendro-tmp") != std::string::npos)
      found.push_back(e.path().string());
  }
  return found;
}

// inst_ only records paths here; the body then copies the files in. tmp_ must stay declared before
// inst_, which needs its path. A failed copy throws.
DriveCopy::DriveCopy(const std::string& drive) : inst_(tmp_.path() + "/c") {
  std::filesystem::copy(drive, tmp_.path() + "/c", std::filesystem::copy_options::recursive);
}

const Reference& CleanRuns() {
  static const Reference reference = [] {
    Installation inst;
    Reference r;
    r.update = inst.Run();
    r.updateLog = inst.Log();
    r.again = inst.Run();
    // The log grows by appending, and both readings are masked alike, so the first record's length
    // is where the second starts: after 900 masked characters, at offset 900.
    r.againLog = inst.Log().substr(r.updateLog.size());
    return r;
  }();
  return reference;
}

namespace {

// The recovery batch file, when there is one, is whole and copies only
// whole new files: what it copies is exactly what the update installs.
void CheckBatch(const Installation& inst, std::vector<std::string>* damage) {
  if (!inst.Exists(kBatch)) return;
  const std::string batch = inst.Read(kBatch);
  // The last line ends in these six characters, so a cut anywhere loses them. The size is tested
  // first because size() - 6 would wrap around for a shorter text.
  if (batch.size() < 6 || batch.substr(batch.size() - 6) != ":end\r\n")
    damage->push_back("MENDRO2.CMD is cut");
  for (const Revisions& f : Product()) {
    if (!f.changes() || f.script()) continue;
    if (batch.find("PATCHED\\" + f.name + " C:\\LUMENAR\\" + f.name) == std::string::npos)
      damage->push_back("MENDRO2.CMD does not copy " + f.name);
    else if (inst.Read(MENDRO_LEVEL_NAME "/PATCHED/" + f.name) != f.updated)
      damage->push_back("MENDRO2.CMD copies a work copy of " + f.name +
                        " that is not the new file (" +
                        std::to_string(inst.Read(MENDRO_LEVEL_NAME "/PATCHED/" + f.name).size()) +
                        " of " + std::to_string(f.updated.size()) + " bytes)");
  }
}

}  // namespace

std::vector<std::string> Damage(const Installation& inst) {
  std::vector<std::string> damage;
  bool anyUpdated = false;
  for (const Revisions& f : Product()) {
    const std::string now = inst.Read(f.name);
    if (now != f.original && now != f.updated)
      damage.push_back(f.name + " is torn (" + std::to_string(now.size()) + " bytes)");
    // An unchanged file equals its new revision from the start and must not count as a sign that
    // replacing has begun. Scripts do count here, unlike in UndoDamage().
    anyUpdated = anyUpdated || (f.changes() && now == f.updated);
  }
  // Once a file is new, the marker makes the next run finish the update.
  const bool marked = inst.Exists(kMarker);
  const std::vector<std::string> unfinished = Unfinished(inst);
  if (anyUpdated && !marked && !unfinished.empty())
    damage.push_back("files are new, the update is unfinished, and there is no marker: " +
                     unfinished.front());
  // The backup copies are the only originals once the update is marked
  // begun; before that they are copies a power cut may cut, which the next
  // run makes again.
  for (const Revisions& f : Product()) {
    // An absent backup is passed over here; one that exists must hold the original bytes.
    if ((marked || anyUpdated) && inst.Exists(MENDRO_LEVEL_NAME "/" + f.name) &&
        inst.Read(MENDRO_LEVEL_NAME "/" + f.name) != f.original)
      damage.push_back("the backup of " + f.name + " is not the original");
  }
  CheckBatch(inst, &damage);
  return damage;
}

std::vector<std::string> UndoDamage(const Installation& inst) {
  std::vector<std::string> damage;
  bool anyBack = false, anyNew = false;
  for (const Revisions& f : Product()) {
    const std::string now = inst.Read(f.name);
    if (now != f.original && now != f.updated)
      damage.push_back(f.name + " is torn (" + std::to_string(now.size()) + " bytes)");
    // An unchanged file would set both flags at once and look like a mix of old and new.
    if (f.changes() && !f.script()) {
      anyBack = anyBack || now == f.original;
      anyNew = anyNew || now == f.updated;
    }
    const std::string copy = MENDRO_LEVEL_NAME "/" + f.name;
    if (!inst.Exists(copy)) {
      // A missing backup is a loss only while the installed file is still the new one; once the
      // original is back, the copy may go.
      if (f.changes() && now == f.updated) damage.push_back("the original of " + f.name + " is lost");
    } else if (inst.Read(copy) != f.original) {
      damage.push_back("the backup of " + f.name + " is not the original");
    }
  }
  if (anyBack && anyNew && !inst.Exists(kUndoMarker))
    damage.push_back("files are back and others new, and there is no undo marker");
  return damage;
}

bool PartlyUpdated(const Installation& inst) {
  int updated = 0, changing = 0;
  for (const Revisions& f : Product()) {
    if (!f.changes() || f.script()) continue;
    ++changing;
    updated += inst.Read(f.name) == f.updated;
  }
  // With five changing modules, 2 updated gives true, while 0 and 5 give false. With none changing
  // the answer is false as well.
  return updated > 0 && updated < changing;
}

// Files come first and leftovers last, and Damage() quotes only the first line. One file can add
// two lines, one for itself and one for its backup.
std::vector<std::string> Unfinished(const Installation& inst) {
  std::vector<std::string> left;
  for (const Revisions& f : Product()) {
    if (inst.Read(f.name) != f.updated) left.push_back(f.name + " is not new");
    if (inst.Read(MENDRO_LEVEL_NAME "/" + f.name) != f.original)
      left.push_back("the backup of " + f.name + " is not the original");
  }
  for (const char* gone : {kBatch, kMarker, MENDRO_LEVEL_NAME "/PATCHED"})
    if (inst.Exists(gone)) left.push_back(std::string(gone) + " is still there");
  for (const std::string& file : inst.Leftovers()) left.push_back(file + " is left over");
  return left;
}
