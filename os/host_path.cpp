#include "os/host_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool IsDriveLetter(char c) {
  char u = UpperLetter(c);
  return u >= 'A' && u <= 'Z';
}

// The name of the entry of `directory` that equals `name` without regard to
// case: the exact name when it exists, else the smallest matching one, so
// that the choice does not depend on the order of the directory.
bool FindEntry(const std::string& directory, const std::string& name,
               std::string* found) {
  struct stat st;
  if (lstat((directory + "/" + name).c_str(), &st) == 0) {
    *found = name;
    return true;
  }
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  std::string best;
  while (struct dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    if (best.empty() || best.compare(entry->d_name) > 0) best = entry->d_name;
  }
  closedir(dir);
  if (best.empty()) return false;
  *found = best;
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Component {
  std::string name;
  bool exists;
};

std::string Join(const std::vector<Component>& parts, char separator) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) joined += separator;
    joined += parts[i].name;
  }
  return joined;
}

APIRET ResolveDrivePath(const char* path, HostPath* out) {
  std::string root;
  APIRET rc = DriveDirectory(path[0], &root);
  if (rc != NO_ERROR) return rc;

  std::vector<Component> parts;
  const char* p = path + 2;
  while (*p != '\0') {
    while (IsSeparator(*p)) ++p;
    const char* end = p;
    while (*end != '\0' && !IsSeparator(*end)) ++end;
    std::string name(p, end);
    p = end;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    bool reachable = parts.empty() || parts.back().exists;
    std::string actual;
    if (reachable) {
      std::string directory = root;
      if (!parts.empty()) directory += "/" + Join(parts, '/');
      if (FindEntry(directory, name, &actual)) {
        parts.push_back({actual, true});
        continue;
      }
    }
    parts.push_back({name, false});
  }

  out->drive = UpperLetter(path[0]);
  out->inside = Join(parts, '\\');
  out->host = parts.empty() ? root : root + "/" + Join(parts, '/');
  if (parts.empty()) {
    out->exists = true;
    out->parentExists = true;
  } else {
    bool reachable = parts.size() == 1 || parts[parts.size() - 2].exists;
    out->parentExists = reachable && IsDirectory(HostDirectoryOf(out->host));
    struct stat st;
    out->exists = parts.back().exists && stat(out->host.c_str(), &st) == 0;
  }
  return NO_ERROR;
}

}  // namespace

APIRET DriveDirectory(char letter, std::string* directory) {
  if (!IsDriveLetter(letter)) return ERROR_INVALID_DRIVE;
  std::string variable = "OS2_DRIVE_";
  variable += UpperLetter(letter);
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') return ERROR_INVALID_DRIVE;
  std::string dir = value;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!IsDirectory(dir)) return ERROR_NOT_READY;
  *directory = dir;
  return NO_ERROR;
}

APIRET ResolveOs2Path(const char* path, HostPath* out) {
  *out = HostPath{};
  if (path == nullptr || *path == '\0') return ERROR_FILE_NOT_FOUND;
  if (IsDriveLetter(path[0]) && path[1] == ':') {
    return ResolveDrivePath(path, out);
  }
  out->host = path;
  struct stat st;
  out->exists = stat(path, &st) == 0;
  out->parentExists = IsDirectory(HostDirectoryOf(out->host));
  return NO_ERROR;
}

std::string HostDirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

APIRET ResultFromErrno(int error, bool parentExists) {
  switch (error) {
    case 0:
      return NO_ERROR;
    case ENOENT:
      return parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ETXTBSY:
    case EBUSY:
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EIO:
      return ERROR_WRITE_FAULT;
    case ENODEV:
    case ENXIO:
      return ERROR_NOT_READY;
    default:  // EACCES, EPERM, EROFS, EISDIR, EEXIST, ENOTEMPTY, ...
      return ERROR_ACCESS_DENIED;
  }
}
