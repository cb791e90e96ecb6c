// Where an OS/2 path lands on the host, and how host errors read as OS/2
// result codes.
#ifndef MENDRO_OS_HOST_PATH_H_
#define MENDRO_OS_HOST_PATH_H_

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "os/os2.h"
#include "os/parent_directory.h"  // HostDirectoryOf, for the callers of this layer

struct HostPath {
  std::string host;   // the host path of the named object
  char drive = 0;     // 'A'..'Z' for a drive path, 0 for a host path
  // Drive paths: the components below the drive's root joined with single
  // backslashes, in the case found on disk (as asked for missing ones);
  // empty for the root itself.
  std::string inside;
  bool exists = false;        // the named object exists
  bool parentExists = false;  // the directory that holds (or would hold) it
  // The resolve's own stat of the object, when it made one: 0 with `st`
  // filled, or its errno. Read it through StatResolved.
  int statError = kNotStatted;
  struct stat st {};
  // With that stat, the creation time where the file system keeps one.
  bool hasBirthTime = false;
  std::time_t birthTime = 0;
  static constexpr int kNotStatted = -1;
};

// The environment variable that maps drive `letter`: "OS2_DRIVE_C".
std::string DriveVariable(char letter);

// The host directory of drive `letter` (either case), without a trailing
// slash. ERROR_INVALID_DRIVE when OS2_DRIVE_<letter> is unset or empty or
// the letter is not A..Z; ERROR_NOT_READY when its directory is missing.
APIRET DriveDirectory(char letter, std::string* directory);

// Resolves `path`. "X:..." is a drive path: '\' and '/' separate
// components, each existing component is found without regard to case (the
// exact name first), missing ones keep the case asked for, "." is skipped
// and ".." goes up but never above the drive's root. Any other path is a
// host path, used as it stands. Returns NO_ERROR (whether or not the object
// exists), the drive's error, or ERROR_FILE_NOT_FOUND for an empty path.
APIRET ResolveOs2Path(const char* path, HostPath* out);

// The stat of a resolved object: the one the resolve took, within the same
// operation, when it took one (the object was found on the way); else a
// stat made now. Returns 0 or the errno of the stat.
int StatResolved(const HostPath& path, struct stat* st);

// The OS/2 result code for a failed host call. `parentExists` tells a
// missing file (ERROR_FILE_NOT_FOUND) from a missing directory on its way
// (ERROR_PATH_NOT_FOUND) for ENOENT.
APIRET ResultFromErrno(int error, bool parentExists);

#endif  // MENDRO_OS_HOST_PATH_H_
