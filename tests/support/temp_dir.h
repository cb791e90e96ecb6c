// The one temporary folder of the tests: a fresh host directory under the
// system's temporary directory ($TMPDIR, else /tmp), removed with
// everything in it when the object goes, read-only files and directories
// included.
#ifndef MENDRO_TESTS_SUPPORT_TEMP_DIR_H_
#define MENDRO_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

class TempDir {
 public:
  // Aborts the test program when no directory can be made: every test that
  // holds one relies on it.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory itself.
  const std::string& path() const { return root_; }
  // Path of `name` ('/'-separated, below the directory).
  std::string Path(const std::string& name) const;
  // Writes `bytes` as the file `name`, replacing it; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // Contents of the file `name` ("" when missing).
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Modification time of the file `name` in seconds, or -1.
  long long WriteTime(const std::string& name) const;

 private:
  std::string root_;
};

#endif  // MENDRO_TESTS_SUPPORT_TEMP_DIR_H_
