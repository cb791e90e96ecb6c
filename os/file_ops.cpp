// Copy, module replacement, deletion and directories. Every refusal
// (read-only, in use, directory in the way) is decided before anything on
// disk is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/attributes.h"
#include "os/directory_cache.h"
#include "os/file_busy.h"
#include "os/file_copy.h"
#include "os/host_path.h"
#include "os/posix_host.h"

namespace {

// Resolves a path that must name an existing regular file: a missing one,
// or one on a missing directory, is ERROR_FILE_NOT_FOUND; a directory is
// ERROR_ACCESS_DENIED.
APIRET ResolveSourceFile(PCSZ path, HostPath* resolved) {
  APIRET rc = ResolveOs2Path(path, resolved);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  if (!resolved->exists || StatResolved(*resolved, &st) != 0) {
    return ERROR_FILE_NOT_FOUND;
  }
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

// May an existing file at `target` be overwritten by a copy?
APIRET CheckOverwrite(const HostPath& target, ULONG options) {
  struct stat st;
  if (StatResolved(target, &st) != 0) return NO_ERROR;  // nothing there
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  if ((options & DCPY_EXISTING) == 0) return ERROR_ACCESS_DENIED;
  if (IsReadOnly(st)) return ERROR_ACCESS_DENIED;
  if (FileInUse(target.host, st)) return ERROR_SHARING_VIOLATION;
  return NO_ERROR;
}

// A target of a replacement must be absent or a regular file.
APIRET CheckReplaceTarget(const HostPath& target) {
  if (!target.parentExists) return ERROR_PATH_NOT_FOUND;
  struct stat st;
  if (StatResolved(target, &st) == 0 && !S_ISREG(st.st_mode)) {
    return ERROR_ACCESS_DENIED;
  }
  return NO_ERROR;
}

bool IsDriveRoot(const HostPath& path) {
  return path.drive != 0 && path.inside.empty();
}

}  // namespace

APIRET PosixOs2Host::DosCopy(PCSZ source, PCSZ target, ULONG options) {
  HostPath from;
  APIRET rc = ResolveSourceFile(source, &from);
  if (rc != NO_ERROR) return rc;
  HostPath to;
  rc = ResolveOs2Path(target, &to);
  if (rc != NO_ERROR) return rc;
  if (!to.parentExists) return ERROR_PATH_NOT_FOUND;
  rc = CheckOverwrite(to, options);
  if (rc != NO_ERROR) return rc;
  return CopyIntoPlace(from.host, to.host, (options & DCPY_UNFLUSHED) == 0);
}

// The old module is replaced by a copy of the new one renamed into its
// place, whatever its attributes and whoever holds it: holders keep the old
// file, later loaders get the new one. The new module's file stays where it
// is. With a backup name the old module is first copied there.
APIRET PosixOs2Host::DosReplaceModule(PCSZ oldModule, PCSZ newModule,
                                      PCSZ backupModule) {
  HostPath fresh;
  APIRET rc = ResolveSourceFile(newModule, &fresh);
  if (rc != NO_ERROR) return rc;
  HostPath old;
  rc = ResolveOs2Path(oldModule, &old);
  if (rc != NO_ERROR) return rc;
  rc = CheckReplaceTarget(old);
  if (rc != NO_ERROR) return rc;
  if (backupModule != nullptr && old.exists) {
    HostPath backup;
    rc = ResolveOs2Path(backupModule, &backup);
    if (rc == NO_ERROR) rc = CheckReplaceTarget(backup);
    if (rc == NO_ERROR) rc = CopyIntoPlace(old.host, backup.host);
    if (rc != NO_ERROR) return rc;
  }
  return CopyIntoPlace(fresh.host, old.host);
}

APIRET PosixOs2Host::DosDelete(PCSZ path) {
  HostPath file;
  APIRET rc = ResolveOs2Path(path, &file);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  if (int error = StatResolved(file, &st)) {
    return ResultFromErrno(error, file.parentExists);
  }
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (IsReadOnly(st)) return ERROR_ACCESS_DENIED;
  if (FileInUse(file.host, st)) return ERROR_SHARING_VIOLATION;
  if (unlink(file.host.c_str()) != 0) return ResultFromErrno(errno, true);
  NoteEntryRemoved(file.host);
  return NO_ERROR;
}

// An existing file or directory of that name is ERROR_ACCESS_DENIED, as
// OS/2 reports it. Extended attributes are not supported and ignored.
APIRET PosixOs2Host::DosCreateDir(PCSZ path, PVOID) {
  HostPath dir;
  APIRET rc = ResolveOs2Path(path, &dir);
  if (rc != NO_ERROR) return rc;
  if (dir.exists) return ERROR_ACCESS_DENIED;
  if (!dir.parentExists) return ERROR_PATH_NOT_FOUND;
  if (mkdir(dir.host.c_str(), 0777) != 0) return ResultFromErrno(errno, true);
  NoteEntryAdded(dir.host);
  return NO_ERROR;
}

// Removes only an empty directory, and never a drive's root.
APIRET PosixOs2Host::DosDeleteDir(PCSZ path) {
  HostPath dir;
  APIRET rc = ResolveOs2Path(path, &dir);
  if (rc != NO_ERROR) return rc;
  if (IsDriveRoot(dir)) return ERROR_ACCESS_DENIED;
  struct stat st;
  if (StatResolved(dir, &st) != 0) return ERROR_PATH_NOT_FOUND;
  if (!S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (rmdir(dir.host.c_str()) != 0) return ResultFromErrno(errno, true);
  NoteEntryRemoved(dir.host);
  return NO_ERROR;
}
