// Outputs written beside their place and renamed over it (see
// staged_output.h).
#include "tools/staged_output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/host_path.h"

namespace {

// The temporary file that a catchable end of the process removes. One
// output is staged at a time.
char gPending[PATH_MAX + 1];

void RemovePendingAndDie(int sig) {
  if (gPending[0] != '\0') unlink(gPending);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void SetPending(const std::string& path) {
  static bool installed = false;
  if (!installed) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      // A signal the caller has tvx ignore (nohup) stays ignored.
      struct sigaction current;
      if (sigaction(sig, nullptr, &current) == 0 &&
          current.sa_handler == SIG_IGN)
        continue;
      std::signal(sig, RemovePendingAndDie);
    }
    installed = true;
  }
  // Written before the handler can see it; a path too long for the buffer
  // is not registered (mkstemp could not have made it anyway).
  if (path.size() <= PATH_MAX) {
    std::memcpy(gPending, path.c_str(), path.size() + 1);
  }
}

void ClearPending() { gPending[0] = '\0'; }

// The absolute path of the file that target names, or of the file it would
// create: an existing one with its links followed, a new one in its
// existing folder.
bool FinalPath(const NamedFile& target, std::string* path, int* error) {
  std::string resolve = target.exists ? target.host
                                      : HostDirectoryOf(target.host);
  char* real = realpath(resolve.c_str(), nullptr);
  if (real == nullptr) {
    *error = errno;
    return false;
  }
  *path = real;
  std::free(real);
  if (!target.exists) {
    size_t slash = target.host.rfind('/');
    std::string name =
        slash == std::string::npos ? target.host : target.host.substr(slash + 1);
    if (path->size() > 1) *path += '/';
    *path += name;
  }
  return true;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

StagedOutput::~StagedOutput() { Discard(); }

bool StagedOutput::Create(const NamedFile& target, std::string* reason) {
  Discard();
  if (!target.problem.empty()) {
    *reason = target.problem;
    return false;
  }
  int error = 0;
  if (!FinalPath(target, &final_, &error)) {
    *reason = SystemReason(error);
    return false;
  }
  replaces_ = target.exists;
  if (replaces_) target_ = target.st;
  size_t slash = final_.rfind('/');
  std::string name = final_.substr(slash + 1);
  if (name.size() > 200) name.resize(200);  // room for the decoration
  temp_ = final_.substr(0, slash + 1) + "." + name + "." + tool_ + "-partial";
  SetPending("");
  if (!OpenTemporary(reason)) {
    temp_.clear();
    return false;
  }
  SetPending(temp_);
  return true;
}

// Open temp_, lock it, and empty what a killed run left in it. The lock
// is held until the file is renamed or removed: a run that finds it held
// is refused; one that locked a file renamed meanwhile (a run that just
// finished) tries the name again.
bool StagedOutput::OpenTemporary(std::string* reason) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    fd_ = open(temp_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      *reason = SystemReason(errno);
      return false;
    }
    // An open file description's record lock: the host layer takes flock
    // for files in use, and would then see the file busy.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd_, F_OFD_SETLK, &whole) != 0) {
      const int error = errno;
      close(fd_);
      fd_ = -1;
      *reason = error == EAGAIN || error == EACCES
                    ? "another run is writing it (" + temp_ + ")"
                    : SystemReason(error);
      return false;
    }
    struct stat atName, held;
    if (stat(temp_.c_str(), &atName) == 0 && fstat(fd_, &held) == 0 &&
        atName.st_dev == held.st_dev && atName.st_ino == held.st_ino) {
      if (ftruncate(fd_, 0) == 0) return true;
      *reason = SystemReason(errno);
      unlink(temp_.c_str());
      close(fd_);
      fd_ = -1;
      return false;
    }
    close(fd_);
    fd_ = -1;
  }
  *reason = "its temporary file keeps changing (" + temp_ + ")";
  return false;
}

bool StagedOutput::Commit(std::string* reason) {
  bool ok = fd_ >= 0;
  int error = ok ? 0 : EBADF;
  if (ok && replaces_) {
    // Owner first: a change of owner clears the set-id bits.
    if (fchown(fd_, target_.st_uid, target_.st_gid) != 0) {
      // Not ours to give away; the file then belongs to whoever runs tvx.
    }
  }
  mode_t mode = modeGiven_ ? mode_
                : replaces_ ? (target_.st_mode & 07777)
                            : NewFileMode();
  if (ok && fchmod(fd_, mode) != 0) ok = false, error = errno;
  if (ok && fsync(fd_) != 0) ok = false, error = errno;
  // Renamed while still locked: no other run can take the file over
  // between its last byte and its place.
  if (ok && std::rename(temp_.c_str(), final_.c_str()) != 0)
    ok = false, error = errno;
  if (ok) {
    temp_.clear();
    ClearPending();
  }
  if (fd_ >= 0 && close(fd_) != 0 && ok) ok = false, error = errno;
  fd_ = -1;
  // The rename itself reaches the disk with the folder.
  if (ok) {
    int dir = open(HostDirectoryOf(final_).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || fsync(dir) != 0) ok = false, error = errno;
    if (dir >= 0) close(dir);
  }
  if (!ok) {
    *reason = SystemReason(error);
    Discard();
    return false;
  }
  return true;
}

void StagedOutput::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  ClearPending();
}
