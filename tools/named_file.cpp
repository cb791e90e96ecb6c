// Files named on tvx's command line (see named_file.h).
#include "tools/named_file.h"

#include <cerrno>
#include <cstring>

#include "os/host_path.h"
#include "os/os2.h"

// Resolves a name to a host path, looks at the file there and words the reasons for failure.
// LookUpFile keeps "not there" (exists false, problem empty) apart from a failed look-up (problem
// set), and UnusableReason and SameFile judge from that result without touching the file again.
NamedFile LookUpFile(const char* name) {
  NamedFile file;
  file.name = name;
  HostPath path;
  APIRET rc = ResolveOs2Path(name, &path);
  if (rc != NO_ERROR) {
    file.problem = ResultReason(rc);
    return file;
  }
  file.host = path.host;
  // stat follows links, so a dangling link gives ENOENT and counts as missing.
  if (stat(file.host.c_str(), &file.st) == 0) {
    file.exists = true;
  } else if (errno != ENOENT) {
    file.problem = SystemReason(errno);
  }
  return file;
}

bool SameFile(const NamedFile& a, const NamedFile& b) {
  // Two missing files both have a zeroed st and would compare as equal without the exists tests.
  return a.exists && b.exists && a.st.st_dev == b.st.st_dev &&
         a.st.st_ino == b.st.st_ino;
}

std::string UnusableReason(const NamedFile& file, bool missingAllowed) {
  // Must come first: a failed look-up also has exists false and would pass as an allowed missing
  // file.
  if (!file.problem.empty()) return file.problem;
  if (!file.exists) return missingAllowed ? "" : SystemReason(ENOENT);
  if (S_ISREG(file.st.st_mode)) return "";
  if (S_ISDIR(file.st.st_mode)) return SystemReason(EISDIR);
  return "not a regular file";
}

std::string SystemReason(int error) { return std::strerror(error); }

std::string ResultReason(unsigned long result) {
  switch (result) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return SystemReason(ENOENT);
    case ERROR_ACCESS_DENIED:
      return SystemReason(EACCES);
    case ERROR_INVALID_DRIVE:
      return "no such drive: its OS2_DRIVE_ variable is not set";
    case ERROR_NOT_READY:
      return "the drive's directory is missing";
    case ERROR_SHARING_VIOLATION:
      return "the file is in use";
    default:
      return "OS/2 error " + std::to_string(result);
  }
}
