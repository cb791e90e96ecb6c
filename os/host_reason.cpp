/*
 * Explains failures by resolving paths and drives again and by matching the last recorded host
 * error to a result code. The path functions go through ResolveOs2Path, then two of them stat the
 * host path themselves. OsFailureText relies on shared state, so it must run before another call
 * records a different error.
 */
#include "os/host_reason.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/host_error.h"
#include "os/host_path.h"

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace

std::string OsHostPathText(PCSZ path) {
  HostPath resolved;
  // A missing object still resolves, so its would-be host path is returned; a null path gives "".
  if (ResolveOs2Path(path, &resolved) != NO_ERROR) return path ? path : "";
  return resolved.host;
}

std::string OsFailureText(APIRET rc) {
  // The last host error explains rc only when it is the one rc came from.
  const int last = OsLastHostError();
  // Both flags are tried because rc does not say which was used: ENOENT gives ERROR_FILE_NOT_FOUND
  // with true, ERROR_PATH_NOT_FOUND with false. ResultFromErrno records its argument again, here
  // the same value.
  if (last != 0 && (ResultFromErrno(last, true) == rc ||
                    ResultFromErrno(last, false) == rc))
    return ErrnoText(last);
  switch (rc) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ErrnoText(ENOENT);
    case ERROR_SHARING_VIOLATION:
      return "In use by another process";
    case ERROR_DISK_FULL:
      return ErrnoText(ENOSPC);
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
      return "Drive not mapped to a directory";
    case ERROR_ACCESS_DENIED:
      return ErrnoText(EACCES);
    default:
      return "OS/2 error " + std::to_string(rc);
  }
}

SpecialFile OsSpecialFileAt(PCSZ path) {
  HostPath file;
  if (ResolveOs2Path(path, &file) != NO_ERROR) return SpecialFile::kNone;
  struct stat status {};
  if (stat(file.host.c_str(), &status) != 0) return SpecialFile::kNone;
  if (S_ISFIFO(status.st_mode)) return SpecialFile::kFifo;
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return SpecialFile::kDevice;
  if (S_ISSOCK(status.st_mode)) return SpecialFile::kSocket;
  return SpecialFile::kNone;
}

std::string OsDriveProblem(char letter) {
  const std::string variable = DriveVariable(letter);
  // Read separately for the message, since DriveDirectory leaves `directory` empty on failure.
  const char* value = std::getenv(variable.c_str());
  std::string directory;
  switch (DriveDirectory(letter, &directory)) {
    case NO_ERROR:
      return std::string();
    case ERROR_NOT_READY:
      return std::string("drive ") + letter + ": is mapped by " + variable +
             " to " + (value ? value : "") + ", which is not a directory";
    default:
      return std::string("drive ") + letter + ": is not mapped: " + variable +
             " is not set";
  }
}

std::string OsLibraryPath() {
  const char* value = std::getenv("LIBPATH");
  return value ? value : "";
}

int OsDirectoryWriteError(PCSZ path) {
  HostPath dir;
  APIRET rc = ResolveOs2Path(path, &dir);
  // Every resolve failure, an unmapped drive included, becomes ENOENT.
  if (rc != NO_ERROR) return ENOENT;
  struct stat status {};
  if (stat(dir.host.c_str(), &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ENOTDIR;  // a file in the directory's place
  // Changing a directory's entries takes search permission as well as write.
  return access(dir.host.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}
