/*
 * Works out what a disk could hold if a run were cut off partway, from a record of the file calls
 * the run made. A CrashStates must be built before the run, to capture the tree as it was; Load
 * then turns the record into operations and marks from which cut each is durable. StateAt replays
 * the operations before a cut, choosing which unflushed ones survive, and Materialise writes such
 * a tree to a real folder. Contents are held by file number and names map to those numbers, so
 * that data and names can be lost independently.
 */
#include "tests/crash_states.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

// Greater than any cut, so a change that is never flushed stays pending even at the end of the
// run.
constexpr size_t kNever = SIZE_MAX;

// Gives "" for a name directly under the root, which is how the root itself is listed among the
// folders.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Is `path` within folder `folder` (below it, not the folder itself)?
bool Below(const std::string& path, const std::string& folder) {
  return folder.empty() ? !path.empty()
                        : path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/';
}

// The kinds of change the fault library records. Load reads each in a
// switch that a kind without its case does not compile.
enum class Record {
// The same list is expanded again in KindOf, so the enumerators and the names and field counts
// they are read by stay in step.
#define FAULT_RECORD(Name, kind, fields) k##Name,
#include "tests/faultlib/faultable_calls.def"
};

// The kind of a record line of `fields` fields; false for a line of no
// known kind, or of a known kind with another number of fields.
bool KindOf(const std::vector<std::string>& fields, Record* kind) {
  static const struct {
    Record kind;
    const char* name;
    size_t fields;
  } kinds[] = {
#define FAULT_RECORD(Name, kind, fields) {Record::k##Name, kind, fields},
#include "tests/faultlib/faultable_calls.def"
  };
  for (const auto& k : kinds) {
    if (fields[0] == k.name) {
      *kind = k.kind;
      // The count is checked here so that Load can index the fields of a known kind without
      // further tests. The caller must pass at least one field.
      return fields.size() == k.fields;
    }
  }
  return false;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

}  // namespace

bool FullCrashSweep() {
  const char* full = std::getenv("MENDRO_CRASH_FULL");
  return full != nullptr && std::string(full) == "1";
}

// True when the entry is marked "full" but MENDRO_CRASH_FULL is not exactly "1".
bool SweepEntryNotAsked() {
  const char* entry = std::getenv("MENDRO_CRASH_ENTRY");
  return entry != nullptr && std::string(entry) == "full" && !FullCrashSweep();
}

void Materialise(const Tree& tree, const std::string& root) {
  for (const std::string& folder : tree.folders) fs::create_directories(root + "/" + folder);
  for (const auto& [path, bytes] : tree.files) WriteHostFile(root + "/" + path, bytes);
}

CrashStates::CrashStates(const std::string& root) : root_(root) {
  // The root counts as a folder, or else StateAt would drop each new name directly under it for
  // want of a parent.
  before_.folders.insert("");
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    bool inside = false;
    const std::string path = Relative(e.path().string(), &inside);
    if (e.is_directory()) {
      before_.folders.insert(path);
    } else if (e.is_regular_file()) {
      struct stat st;
      if (stat(e.path().c_str(), &st) != 0) continue;
      const int file = int(initialData_.size());
      initialData_.push_back(ReadHostFile(e.path().string()));
      before_.files[path] = initialData_.back();
      beforeFiles_[path] = file;
      // The record refers to open files by inode, so this is how a later write finds the contents
      // captured here.
      inodes_[st.st_ino] = file;
    }
  }
}

// "" is returned both for the root and for a path outside it; only *inside tells them apart. With
// root "/d/r", "/d/r/a/b" gives "a/b", while "/d/rx" is outside because no slash follows the root.
std::string CrashStates::Relative(const std::string& path, bool* inside) const {
  *inside = path == root_ || (path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
                              path[root_.size()] == '/');
  return *inside && path != root_ ? path.substr(root_.size() + 1) : "";
}

#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
bool CrashStates::Load(const std::string& record) {
  std::ifstream in(record, std::ios::binary);
  std::set<std::string> folders = before_.folders;  // as the run saw them
  // An inode not met before gets the next file number, with empty initial contents.
  auto fileOf = [this](const std::string& inode) {
    auto [at, added] = inodes_.emplace(std::stoull(inode), int(initialData_.size()));
    if (added) initialData_.emplace_back();
    return at->second;
  };
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() < 2) continue;
    Op op{};
    bool inside = false, toInside = true;
    Record kind;
    if (!KindOf(f, &kind)) continue;
    switch (kind) {
      case Record::kCreate:
        op.kind = Kind::kCreate;
        op.path = Relative(f[2], &inside);
        op.file = int(initialData_.size());
        initialData_.emplace_back();
        // Assigned, not emplaced: a file system may give a deleted file's inode to a new file, and
        // later writes must then go to the new one.
        inodes_[std::stoull(f[1])] = op.file;
        break;
      case Record::kWrite:
        op.kind = Kind::kWrite;
        op.offset = std::stoll(f[2]);
        op.length = std::stoll(f[3]);
        op.bytes.resize(size_t(op.length));
        // The written bytes follow their line raw. They must be consumed even for a file outside
        // the root, or they would be read as record lines.
        in.read(&op.bytes[0], op.length);
        Relative(f[4], &inside);
        // Linux adds this suffix to the path of an open file whose name is gone. Its writes still
        // matter, as the unlink may not have reached the disk.
        inside = inside || f[4].find(" (deleted)") != std::string::npos;
        op.file = fileOf(f[1]);
        break;
      case Record::kTruncate:
        op.kind = Kind::kTruncate;
        op.length = std::stoll(f[2]);
        Relative(f[3], &inside);
        op.file = fileOf(f[1]);
        break;
      case Record::kRename:
        op.kind = Kind::kRename;
        op.path = Relative(f[1], &inside);
        op.to = Relative(f[2], &toInside);
        break;
      case Record::kUnlink:
        op.kind = Kind::kUnlink;
        op.path = Relative(f[1], &inside);
        break;
      case Record::kMkdir:
        op.kind = Kind::kMkdir;
        op.path = Relative(f[1], &inside);
        folders.insert(op.path);
        break;
      case Record::kRmdir:
        op.kind = Kind::kRmdir;
        op.path = Relative(f[1], &inside);
        folders.erase(op.path);
        break;
      case Record::kFsync:
        op.path = Relative(f[2], &inside);
        // The path decides what was flushed, going by the folders known at this point of the run.
        // A folder gets no file number.
        op.kind = folders.count(op.path) ? Kind::kSyncFolder : Kind::kSyncFile;
        if (op.kind == Kind::kSyncFile) op.file = fileOf(f[1]);
        break;
    }
    if (!inside || !toInside) continue;  // not under the root: not the disk's
    ops_.push_back(std::move(op));
  }
  MarkDurability();
  return !ops_.empty();
}
#pragma GCC diagnostic pop

bool CrashStates::NameChange(const Op& op) const {
  return op.kind == Kind::kCreate || op.kind == Kind::kRename || op.kind == Kind::kUnlink ||
         op.kind == Kind::kMkdir || op.kind == Kind::kRmdir;
}

// Walks back from the end, remembering where each file and folder is next
// flushed: a change is durable from the cut after that flush.
void CrashStates::MarkDurability() {
  std::map<int, size_t> nextFileSync;
  std::map<std::string, size_t> nextFolderSync;
  // A write at 1 with its file's flush at 4 gets durableAt 5: at cut 4 the flush has not run yet,
  // and at cut 5 it has.
  for (size_t i = ops_.size(); i-- > 0;) {
    Op& op = ops_[i];
    switch (op.kind) {
      case Kind::kSyncFile:
        nextFileSync[op.file] = i;
        op.durableAt = i + 1;
        break;
      case Kind::kSyncFolder:
        nextFolderSync[op.path] = i;
        op.durableAt = i + 1;
        break;
      case Kind::kWrite:
      case Kind::kTruncate: {
        auto at = nextFileSync.find(op.file);
        op.durableAt = at == nextFileSync.end() ? kNever : at->second + 1;
        break;
      }
      default: {
        // A rename becomes durable with the folder it moves into.
        auto at = nextFolderSync.find(Parent(op.kind == Kind::kRename ? op.to : op.path));
        op.durableAt = at == nextFolderSync.end() ? kNever : at->second + 1;
      }
    }
  }
}

// A cut of i means that operations 0 to i-1 were issued. There is none just before a write or
// truncate, since StateAt can get such states at the next cut by keeping only the first of a
// file's pending writes.
std::vector<size_t> CrashStates::Cuts() const {
  std::vector<size_t> cuts;
  for (size_t i = 0; i < ops_.size(); ++i) {
    const Kind k = ops_[i].kind;
    if (NameChange(ops_[i]) || k == Kind::kSyncFile || k == Kind::kSyncFolder) cuts.push_back(i);
  }
  cuts.push_back(ops_.size());
  return cuts;
}

// The generator is used for Pending::kRandom alone. Nothing stored is changed, so cuts can be
// asked for in any order.
Tree CrashStates::StateAt(size_t cut, Pending how, std::mt19937* random) const {
  // Each file's pending writes: how many of them, in order, reach the disk.
  std::map<int, size_t> pendingData, keptData;
  for (size_t i = 0; i < cut; ++i)
    if ((ops_[i].kind == Kind::kWrite || ops_[i].kind == Kind::kTruncate) && ops_[i].durableAt > cut)
      ++pendingData[ops_[i].file];
  for (const auto& [file, count] : pendingData) {
    size_t kept = how == Pending::kAllKept ? count : 0;
    if (how == Pending::kRandom) {
      const int choice = std::uniform_int_distribution<int>(0, 2)(*random);
      // None, all or a proper part, each equally likely. A single pending write has no proper
      // part, and the range 1 to 0 would be invalid, so it is then kept whole.
      kept = choice == 0 ? 0 : choice == 1 || count == 1
                                   ? count
                                   : std::uniform_int_distribution<size_t>(1, count - 1)(*random);
    }
    keptData[file] = kept;
  }

  std::vector<std::string> data = initialData_;
  std::map<std::string, int> names = beforeFiles_;
  Tree tree;
  tree.folders = before_.folders;
  std::map<int, size_t> seen;
  for (size_t i = 0; i < cut; ++i) {
    const Op& op = ops_[i];
    const bool durable = op.durableAt <= cut;
    if (op.kind == Kind::kWrite || op.kind == Kind::kTruncate) {
      // Pending writes survive as a prefix: with 2 of 3 kept, the third is skipped.
      if (!durable && ++seen[op.file] > keptData[op.file]) continue;
      std::string& bytes = data[size_t(op.file)];
      if (op.kind == Kind::kTruncate) {
        bytes.resize(size_t(op.length));
      } else {
        // A write beyond the end fills the gap with zeros, as a file does.
        if (bytes.size() < size_t(op.offset + op.length)) bytes.resize(size_t(op.offset + op.length));
        bytes.replace(size_t(op.offset), size_t(op.length), op.bytes);
      }
      continue;
    }
    if (!NameChange(op)) continue;
    // Each pending name change is drawn on its own, so a later one can survive without an earlier
    // one. The checks below drop those that then have nothing to act on.
    const bool kept = durable || how == Pending::kAllKept ||
                      (how == Pending::kRandom && std::bernoulli_distribution(0.5)(*random));
    if (!kept) continue;
    switch (op.kind) {
      case Kind::kCreate:
        if (tree.folders.count(Parent(op.path))) names[op.path] = op.file;
        break;
      case Kind::kRename:
        // If the creation of the source name was lost, there is nothing to move.
        if (names.count(op.path) && tree.folders.count(Parent(op.to))) {
          names[op.to] = names[op.path];
          names.erase(op.path);
        }
        break;
      case Kind::kUnlink:
        names.erase(op.path);
        break;
      case Kind::kMkdir:
        if (tree.folders.count(Parent(op.path))) tree.folders.insert(op.path);
        break;
      case Kind::kRmdir: {
        // A lost unlink can leave a file inside, and a folder that is not empty cannot be removed,
        // so it stays.
        bool empty = true;
        for (const auto& [name, file] : names) empty = empty && !Below(name, op.path);
        for (const std::string& folder : tree.folders) empty = empty && !Below(folder, op.path);
        if (empty) tree.folders.erase(op.path);
        break;
      }
      default:
        break;
    }
  }
  // Contents meet names only here: a file whose data were lost shows its initial contents, empty
  // if it is new, and one without a name vanishes.
  for (const auto& [name, file] : names) tree.files[name] = data[size_t(file)];
  return tree;
}
