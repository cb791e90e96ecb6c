/*
 * Writes new content beside its target and renames it over; path_ and fd_ tell the destructor what
 * is still left to undo.
 */
#include "os/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/directory_cache.h"

std::string TemporaryPathFor(const std::string& target) {
  return target + ".mendro-tmp";
}

namespace {

// Creates the file at `path` as TemporaryFile describes. The descriptor,
// or -1 with errno set.
int CreateFresh(const std::string& path, unsigned mode) {
  unlink(path.c_str());
  // O_EXCL makes the open fail if the name reappears after the unlink, even as a symbolic link.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
              mode_t(mode));
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& target, unsigned mode)
    : target_(target),
      path_(TemporaryPathFor(target)),
      fd_(CreateFresh(path_, mode)) {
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
  // Dropped even when close fails, so the destructor cannot close a number since given to another
  // file.
  fd_ = -1;
  if (closed != 0) return errno;
  if (rename(path_.c_str(), target_.c_str()) != 0) return errno;
  path_.clear();
  NoteEntryAdded(target_);
  return 0;
}
