/*
 * Each constructor records a piece of process-wide state before changing it and the destructor
 * restores it, so overlapping scopes must end in the reverse order of their start.
 */
#include "tests/support/scoped_env.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

ScopedEnv::ScopedEnv(const std::string& name, const char* value)
    : name_(name) {
  // Copied at once, because the setenv below may invalidate getenv's pointer. had_ tells an empty
  // value from an unset one.
  if (const char* before = std::getenv(name.c_str())) {
    had_ = true;
    before_ = before;
  }
  if (value != nullptr)
    setenv(name.c_str(), value, 1);
  else
    unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), before_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& directory) {
  std::error_code ec;
  before_ = std::filesystem::current_path(ec).string();
  ok_ = !ec && chdir(directory.c_str()) == 0;
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  if (ok_ && chdir(before_.c_str()) != 0) std::abort();
}
