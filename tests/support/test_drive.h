// For tests: a fresh temporary directory mapped as a drive for the life of
// the object, with small helpers to make and read files in it.
#ifndef MENDRO_TESTS_SUPPORT_TEST_DRIVE_H_
#define MENDRO_TESTS_SUPPORT_TEST_DRIVE_H_

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

class TestDrive {
 public:
  // Maps a new empty directory as drive `letter`; the destructor removes
  // the directory with everything in it and restores the mapping before.
  explicit TestDrive(char letter = 'C');
  ~TestDrive();
  TestDrive(const TestDrive&) = delete;
  TestDrive& operator=(const TestDrive&) = delete;

  char letter() const { return letter_; }
  const std::string& root() const { return dir_.path(); }

  // The host path of `relative` ('/'-separated, below the root).
  std::string Host(const std::string& relative) const;
  // "C:\" + `inside` (backslashes as given).
  std::string Os2(const std::string& inside) const;

  // Creates or replaces a file (directories on the way are made).
  void WriteFile(const std::string& relative, const std::string& content);
  void MakeDir(const std::string& relative);
  // The whole content; empty when the file cannot be read.
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // The names in a directory, sorted, without "." and "..".
  std::vector<std::string> List(const std::string& relative) const;

 private:
  char letter_;
  TempDir dir_;
  std::string variable_;
  bool hadPrevious_ = false;
  std::string previous_;
};

#endif  // MENDRO_TESTS_SUPPORT_TEST_DRIVE_H_
