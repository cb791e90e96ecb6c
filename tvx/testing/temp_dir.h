// A fresh directory for one test, removed with everything in it.
#ifndef MENDRO_TVX_TESTING_TEMP_DIR_H_
#define MENDRO_TVX_TESTING_TEMP_DIR_H_

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Path of name inside the directory.
  std::string Path(const std::string& name) const;
  // Write bytes as the file name; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // Contents of the file name ("" when missing).
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Modification time of the file name in seconds, or -1.
  long long WriteTime(const std::string& name) const;

 private:
  std::string root_;
};

#endif  // MENDRO_TVX_TESTING_TEMP_DIR_H_
