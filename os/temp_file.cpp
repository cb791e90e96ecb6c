#include "os/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/directory_cache.h"

std::string TemporaryPathFor(const std::string& target) {
  return target + ".mendro-tmp";
}

int CreateTemporaryFor(const std::string& target, unsigned mode) {
  const std::string path = TemporaryPathFor(target);
  unlink(path.c_str());
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
              mode_t(mode));
}

TemporaryFile::TemporaryFile(const std::string& target, unsigned mode)
    : target_(target),
      path_(TemporaryPathFor(target)),
      fd_(CreateTemporaryFor(target, mode)) {
  if (fd_ < 0) {
    error_ = errno;
    path_.clear();
  }
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) close(fd_);
  if (!path_.empty()) unlink(path_.c_str());
}

int TemporaryFile::PutInPlace() {
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) return errno;
  if (rename(path_.c_str(), target_.c_str()) != 0) return errno;
  path_.clear();
  NoteEntryAdded(target_);
  return 0;
}
