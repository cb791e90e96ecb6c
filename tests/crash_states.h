// The states a power cut could leave a folder tree in, built from one run's
// recorded changes (the fault library's MENDRO_FAULT_RECORD) under this
// model of the disk: a file's data is durable once the file is flushed, a
// name (a creation, rename, removal, new or removed folder) once the
// folder that holds it is flushed, and every other change may be lost, in
// any order. Within a cut, each pending name change is kept or lost on its
// own, and each file's pending data is kept, cut to an in-order prefix of
// its writes, or lost.
#ifndef MENDRO_TESTS_CRASH_STATES_H_
#define MENDRO_TESTS_CRASH_STATES_H_

#include <cstddef>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

// A folder tree: files by path, and folders, relative to its root ("" is
// the root itself).
struct Tree {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  bool operator==(const Tree& other) const {
    return files == other.files && folders == other.folders;
  }
  bool operator<(const Tree& other) const {
    return files != other.files ? files < other.files : folders < other.folders;
  }
};

// Whether the whole sweep of power cuts and nested kills is asked for
// (MENDRO_CRASH_FULL=1); without it the tests take a sample.
bool FullCrashSweep();
// Is this the crash_full CTest entry, run without the whole sweep asked
// for? Its tests then skip, so that a plain ctest run stays short.
bool SweepEntryNotAsked();

// Writes `tree` into the empty folder `root`.
void Materialise(const Tree& tree, const std::string& root);

// How the changes still pending at a cut are settled.
enum class Pending { kAllLost, kAllKept, kRandom };

class CrashStates {
 public:
  // Takes the tree under `root` as it is now, all of it durable: call it
  // before the run that is recorded. `root` must be the canonical path the
  // run reaches its files by.
  explicit CrashStates(const std::string& root);

  // Reads the record of the run; false when it holds no change at all.
  bool Load(const std::string& record);

  // The cut points worth a look: before each name change and each flush,
  // and after the last change (the state after the run ended). A cut at c
  // has the first c changes made.
  std::vector<size_t> Cuts() const;
  size_t changes() const { return ops_.size(); }

  // The tree a power cut at `cut` could leave, pending changes settled as
  // `how` says (with `random` for kRandom).
  Tree StateAt(size_t cut, Pending how, std::mt19937* random) const;

 private:
  enum class Kind { kCreate, kWrite, kTruncate, kRename, kUnlink, kMkdir, kRmdir, kSyncFile, kSyncFolder };
  struct Op {
    Kind kind;
    std::string path, to;  // relative to the root
    int file = -1;         // for data changes and creations
    long long offset = 0, length = 0;
    std::string bytes;
    size_t durableAt = 0;  // the first cut at which it is durable
  };
  bool NameChange(const Op& op) const;
  std::string Relative(const std::string& path, bool* inside) const;
  void MarkDurability();

  std::string root_;
  Tree before_;
  std::map<std::string, int> beforeFiles_;  // path -> file
  std::vector<std::string> initialData_;    // by file
  std::map<unsigned long long, int> inodes_;
  std::vector<Op> ops_;
};

#endif  // MENDRO_TESTS_CRASH_STATES_H_
