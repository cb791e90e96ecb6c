#include "os/host_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "os/directory_cache.h"
#include "os/host_error.h"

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

// Stats `path` into `out` with its creation time, in one call where the
// host has statx.
void StatObject(const std::string& path, HostPath* out) {
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME,
            &sx) != 0) {
    if (errno != ENOSYS) {
      out->statError = errno;
      return;
    }
    out->statError = stat(path.c_str(), &out->st) == 0 ? 0 : errno;
    return;
  }
  struct stat& st = out->st;
  st = {};
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = sx.stx_ino;
  st.st_mode = sx.stx_mode;
  st.st_nlink = sx.stx_nlink;
  st.st_uid = sx.stx_uid;
  st.st_gid = sx.stx_gid;
  st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
  st.st_size = off_t(sx.stx_size);
  st.st_blksize = blksize_t(sx.stx_blksize);
  st.st_blocks = blkcnt_t(sx.stx_blocks);
  st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
  out->hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0;
  out->birthTime = std::time_t(sx.stx_btime.tv_sec);
  out->statError = 0;
}

// The host directory that drive `letter` maps to, without looking at it.
APIRET DriveMapping(char letter, std::string* directory) {
  if (!IsDriveLetter(letter)) return ERROR_INVALID_DRIVE;
  const char* value = std::getenv(DriveVariable(letter).c_str());
  if (value == nullptr || *value == '\0') return ERROR_INVALID_DRIVE;
  std::string dir = value;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  *directory = dir;
  return NO_ERROR;
}

struct Component {
  std::string name;
  bool exists;
  // For a missing one: it was looked for in a fresh reading of the
  // directory above it, which therefore was there.
  bool missingFromReading = false;
};

std::string Join(const std::vector<Component>& parts, char separator) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) joined += separator;
    joined += parts[i].name;
  }
  return joined;
}

// One walk down the components of a drive path.
struct Walk {
  std::vector<Component> parts;
  // Some name was found in a listing kept from an earlier call: such an
  // answer still has to be proved.
  bool fromListings = false;
  // Some directory of the drive was seen to be there during this resolve
  // (read afresh, or the object stat'ed below it), and with it the drive's
  // root.
  bool rootSeen = false;
};

// Walks down the components of a drive path, finding each existing one
// through the directory listings.
Walk WalkDrivePath(const std::string& root, const char* path) {
  Walk walk;
  std::vector<Component>* parts = &walk.parts;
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
    if (!reachable) {
      parts->push_back({name, false});
      continue;
    }
    std::string directory = root;
    if (!parts->empty()) directory += "/" + Join(*parts, '/');
    DirectoryEntry entry = FindDirectoryEntry(directory, name);
    walk.rootSeen = walk.rootSeen || entry.freshReading;
    if (entry.found) {
      walk.fromListings = walk.fromListings || entry.fromListing;
      parts->push_back({entry.name, true});
    } else {
      parts->push_back({name, false, entry.freshReading});
    }
  }
  return walk;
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

// Sets `out`'s host path, and its stat when the walk found the object.
// Returns whether the walk's names hold: the object they lead to exists, or
// the first missing name was missing from a fresh reading of its directory
// (which was there, so the names above it lead somewhere), or that
// directory stands. Otherwise something changed behind the listings.
bool SettleWalk(const std::string& root, Walk* walk, HostPath* out) {
  const std::vector<Component>& parts = walk->parts;
  out->host = parts.empty() ? root : root + "/" + Join(parts, '/');
  out->exists = false;
  out->statError = HostPath::kNotStatted;
  if (parts.empty() || parts.back().exists) {
    StatObject(out->host, out);
    out->exists = out->statError == 0;
    // A stat below the root answers only through a directory at the root.
    if (out->exists && (!parts.empty() || S_ISDIR(out->st.st_mode))) {
      walk->rootSeen = true;
    }
    return out->exists;
  }
  for (const Component& part : parts) {
    if (part.exists) continue;
    if (part.missingFromReading) return true;
    break;
  }
  if (!walk->fromListings) return true;
  bool there = IsDirectory(DeepestFound(root, parts));
  walk->rootSeen = walk->rootSeen || there;
  return there;
}

// Whether the directory that would hold the object stands.
bool ParentStands(const Walk& walk, const HostPath& out) {
  const std::vector<Component>& parts = walk.parts;
  if (parts.empty() || out.exists) return true;
  bool reachable = parts.size() == 1 || parts[parts.size() - 2].exists;
  if (!reachable) return false;
  // A name missing from a fresh reading: the directory was read just now.
  if (parts.back().missingFromReading) return true;
  return IsDirectory(HostDirectoryOf(out.host));
}

APIRET ResolveDrivePath(const char* path, HostPath* out) {
  std::string root;
  APIRET rc = DriveMapping(path[0], &root);
  if (rc != NO_ERROR) return rc;

  Walk walk = WalkDrivePath(root, path);
  if (!SettleWalk(root, &walk, out) && walk.fromListings) {
    ForgetWalk(root, walk.parts);
    walk = WalkDrivePath(root, path);
    SettleWalk(root, &walk, out);
  }
  // A drive whose directory went away is noticed here: nothing under its
  // root was seen, and the root itself is not there.
  if (!walk.rootSeen && !IsDirectory(root)) {
    *out = HostPath{};
    return ERROR_NOT_READY;
  }
  out->drive = UpperLetter(path[0]);
  out->inside = Join(walk.parts, '\\');
  out->parentExists = ParentStands(walk, *out);
  return NO_ERROR;
}

}  // namespace

std::string DriveVariable(char letter) {
  return std::string("OS2_DRIVE_") + UpperLetter(letter);
}

APIRET DriveDirectory(char letter, std::string* directory) {
  std::string dir;
  APIRET rc = DriveMapping(letter, &dir);
  if (rc != NO_ERROR) return rc;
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
  StatObject(path, out);
  out->exists = out->statError == 0;
  out->parentExists = IsDirectory(HostDirectoryOf(out->host));
  return NO_ERROR;
}

int StatResolved(const HostPath& path, struct stat* st) {
  if (path.statError == HostPath::kNotStatted) {
    return stat(path.host.c_str(), st) == 0 ? 0 : errno;
  }
  if (path.statError == 0) *st = path.st;
  return path.statError;
}

APIRET ResultFromErrno(int error, bool parentExists) {
  OsNoteHostError(error);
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
