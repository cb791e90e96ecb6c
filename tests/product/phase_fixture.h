// What the tests of the file-set phases share: a temporary installation on
// drive C:, console capture, a payload held in memory, and patches made on
// the spot.
#ifndef MENDRO_TESTS_PRODUCT_PHASE_FIXTURE_H_
#define MENDRO_TESTS_PRODUCT_PHASE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/host_seam.h"
#include "phases/run_state.h"
#include "tests/product/messages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_drive.h"

// Resources that PhaseTest's host serves to DosQueryResourceSize and
// DosGetResource in place of resources bound into the executable.
// An id not set is absent; an unloadable one has a size but cannot be got.
void SetTestResource(uint32_t id, const std::string& bytes);
void SetUnloadableTestResource(uint32_t id, uint32_t size);
void ClearTestResources();
// Resources got and not yet freed.
int HeldTestResources();

// Everything written to standard output between construction and Stop().
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  std::string Stop();

 private:
  TempDir dir_;  // holds the captured output
  int saved_ = -1;
  int file_ = -1;
};

// A TVX patch of the row of fileName (its OLD and NEW name) that rebuilds
// newBytes from oldBytes with literal blocks only: ceil(size / blockSize)
// + 1 blocks.
std::string MakeLiteralPatch(const std::string& fileName,
                             const std::string& oldBytes,
                             const std::string& newBytes,
                             unsigned blockSize = 4);

// Mapping a fresh temporary directory as drive C: with the installation
// C:\LUMENAR, its backup directory and the work directory inside that.
// Every test starts with a fresh run state on that installation, the log
// and the test payload clean.
class PhaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Host path of a path given relative to the drive root, with '/'.
  std::string Host(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& bytes);
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void MakeReadOnly(const std::string& relative) const;
  void MakeDirectory(const std::string& relative) const;

  // A run's state as the program makes it for the installation: every
  // row in the update, nothing learned yet. A test that runs the phases a
  // second time, as a later run would, starts that run with a fresh one.
  RunState FreshRun() const;

  // `run` works on another installation: installDir and backupDir, given
  // as OS/2 paths. Its rows and all else stay as they are.
  void RunIn(const std::string& installDir, const std::string& backupDir);

  // Leave only the listed rows in the update of `run`.
  void KeepRows(std::initializer_list<int> rows);

  const char* installDir = "C:\\LUMENAR";
  const char* backupDir = "C:\\LUMENAR\\" MENDRO_LEVEL_NAME;

  // Host-relative forms of the same directories.
  const std::string install = "LUMENAR";
  const std::string backup = "LUMENAR/" MENDRO_LEVEL_NAME;
  const std::string work = "LUMENAR/" MENDRO_LEVEL_NAME "/PATCHED";

  // The run the test's phases take part in.
  RunState run;

 private:
  std::unique_ptr<TestDrive> drive_;
  // Serves the test payload; installed for the test's whole run.
  std::unique_ptr<Os2Host> payloadHost_;
  std::unique_ptr<ScopedOs2Host> installedHost_;
};

#endif  // MENDRO_TESTS_PRODUCT_PHASE_FIXTURE_H_
