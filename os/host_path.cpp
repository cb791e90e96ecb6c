#include "os/host_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "os/directory_cache.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool IsDriveLetter(char c) {
  char u = UpperLetter(c);
  return u >= 'A' && u <= 'Z';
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

// One walk down the components of a drive path, finding each existing one
// through the directory listings. Returns whether any was found in a
// listing kept from an earlier call: such an answer still has to be proved.
bool WalkDrivePath(const std::string& root, const char* path,
                   std::vector<Component>* parts) {
  bool fromListings = false;
  const char* p = path + 2;
  while (*p != '\0') {
    while (IsSeparator(*p)) ++p;
    const char* end = p;
    while (*end != '\0' && !IsSeparator(*end)) ++end;
    std::string name(p, end);
    p = end;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    bool reachable = parts->empty() || parts->back().exists;
    std::string actual;
    bool fromListing = false;
    if (reachable) {
      std::string directory = root;
      if (!parts->empty()) directory += "/" + Join(*parts, '/');
      if (FindDirectoryEntry(directory, name, &actual, &fromListing)) {
        fromListings = fromListings || fromListing;
        parts->push_back({actual, true});
        continue;
      }
    }
    parts->push_back({name, false});
  }
  return fromListings;
}

// The host path of the deepest component found to exist (the root when
// none is).
std::string DeepestFound(const std::string& root,
                         const std::vector<Component>& parts) {
  std::vector<Component> found;
  for (const Component& part : parts) {
    if (!part.exists) break;
    found.push_back(part);
  }
  return found.empty() ? root : root + "/" + Join(found, '/');
}

// Drops the listings of every directory on the walk, so that the next walk
// reads them afresh.
void ForgetWalk(const std::string& root, const std::vector<Component>& parts) {
  std::string directory = root;
  ForgetDirectory(directory);
  for (const Component& part : parts) {
    directory += "/" + part.name;
    ForgetDirectory(directory);
  }
}

APIRET ResolveDrivePath(const char* path, HostPath* out) {
  std::string root;
  APIRET rc = DriveDirectory(path[0], &root);
  if (rc != NO_ERROR) return rc;

  std::vector<Component> parts;
  bool unproved = WalkDrivePath(root, path, &parts);
  std::string host = parts.empty() ? root : root + "/" + Join(parts, '/');
  struct stat st;
  bool found = parts.empty() || parts.back().exists;
  bool objectThere = found && stat(host.c_str(), &st) == 0;
  // The proof of names taken from kept listings: the object they lead to
  // exists, or the directory holding the first missing name does (that
  // name was missing from a fresh reading of it). Otherwise something
  // changed behind the listings: walk again on fresh readings.
  if (unproved &&
      !(found ? objectThere : IsDirectory(DeepestFound(root, parts)))) {
    ForgetWalk(root, parts);
    parts.clear();
    WalkDrivePath(root, path, &parts);
    host = parts.empty() ? root : root + "/" + Join(parts, '/');
    found = parts.empty() || parts.back().exists;
    objectThere = found && stat(host.c_str(), &st) == 0;
  }

  out->drive = UpperLetter(path[0]);
  out->inside = Join(parts, '\\');
  out->host = host;
  if (parts.empty()) {
    out->exists = true;
    out->parentExists = true;
  } else {
    bool reachable = parts.size() == 1 || parts[parts.size() - 2].exists;
    out->exists = objectThere;
    out->parentExists =
        objectThere || (reachable && IsDirectory(HostDirectoryOf(host)));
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
