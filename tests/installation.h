// A sample Lumenar installation on a drive of its own, the shipped mendro
// run on it, and what a run cut short may and may not leave there: the
// facts that the interruption tests and the power-cut explorer share.
#ifndef MENDRO_TESTS_INSTALLATION_H_
#define MENDRO_TESTS_INSTALLATION_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/product/sample_product.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

// Every file the update touches, with its revisions before and after: the
// installed one (level 1) and the payload's level.
struct Revisions {
  std::string name;
  std::string original;
  std::string updated;  // a script's new text comes whole from the payload
  bool changes() const { return original != updated; }
  bool script() const { return name.find(".cmd") != std::string::npos; }
};

const std::vector<Revisions>& Product();

// The marker of an unfinished update and the recovery batch file, relative
// to the installation directory.
extern const char kMarker[];
extern const char kBatch[];

// An installation on drive C:, found through LUMNCORE on LIBPATH. By
// default a fresh one of the original revision (a SampleDrive); given a
// host folder `drive`, whatever that folder holds.
class Installation {
 public:
  Installation();
  explicit Installation(const std::string& drive);

  // mendro /U, with the fault library preloaded when `faults` is not empty.
  ProcessResult Run(const std::map<std::string, std::string>& faults = {}) const;
  // The same with other arguments, and typed input.
  ProcessResult RunWith(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& faults = {},
                        const std::string& input = "") const;

  const std::string& drive() const { return drive_; }
  const std::string& dir() const { return dir_; }
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  std::string Log() const;
  // Files under the drive that no finished run may leave: temporary files
  // of a copy, and hidden ones.
  std::vector<std::string> Leftovers() const;

 private:
  std::unique_ptr<SampleDrive> sample_;  // the drive, when the installation owns it
  std::string drive_;
  std::string dir_;
};

// A drive of its own holding a copy of the host folder `drive`, with its
// installation.
class DriveCopy {
 public:
  explicit DriveCopy(const std::string& drive);
  const Installation& inst() const { return inst_; }
  std::map<std::string, std::string> Tree() const { return HostTree(inst_.drive()); }

 private:
  TempDir tmp_;
  Installation inst_;
};

// What a clean run prints, and what a second run over its result prints.
struct Reference {
  ProcessResult update;
  std::string updateLog;  // the log after the first run: its record alone
  ProcessResult again;
  std::string againLog;   // its record alone
};
const Reference& CleanRuns();

// What a run cut short at any moment must not leave, one line per fault:
// a file neither old nor new, a backup copy not the original once the
// update is marked begun or a file is new, a file new
// without the marker that makes the next run finish the update, or a
// recovery batch file that is cut or copies a file that is not whole and
// new. Empty when there is none.
std::vector<std::string> Damage(const Installation& inst);

// The marker of an unfinished undo, relative to the installation directory.
extern const char kUndoMarker[];

// What an undo cut short at any moment must not leave, one line per fault:
// a file neither old nor new, a backup copy that is not the original, a
// file still new whose backup copy is gone, or files put back beside new
// ones without the marker that makes the next undo finish the job.
std::vector<std::string> UndoDamage(const Installation& inst);

// Is any product module new while another is still old?
bool PartlyUpdated(const Installation& inst);

// What keeps the update from being finished: a file not new, a backup copy
// not the original, or anything a finished run removes still there. Empty
// when it is finished.
std::vector<std::string> Unfinished(const Installation& inst);

#endif  // MENDRO_TESTS_INSTALLATION_H_
