// Changes to the process's environment and working directory that last for
// one scope: the destructor puts back what was there before, so a test
// leaves the process as it found it whatever it asserts on the way.
#ifndef MENDRO_TESTS_SUPPORT_SCOPED_ENV_H_
#define MENDRO_TESTS_SUPPORT_SCOPED_ENV_H_

#include <string>

// Sets (or, given nullptr, unsets) one environment variable.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string before_;
};

// Makes `directory` the working directory; ok() tells whether it could.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& directory);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string before_;
  bool ok_ = false;
};

#endif  // MENDRO_TESTS_SUPPORT_SCOPED_ENV_H_
