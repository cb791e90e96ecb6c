// The host behind a failure, for the one-line reasons the program prints
// on standard error beside its own texts ("mendro: HOST PATH: REASON").
// Nothing here changes a file.
#ifndef MENDRO_OS_HOST_REASON_H_
#define MENDRO_OS_HOST_REASON_H_

#include <string>

#include "os/os2.h"

// The host path an OS/2 path lands on; the path as given when it lands
// nowhere (its drive is not mapped).
std::string OsHostPathText(PCSZ path);

// The host's own text (as strerror gives it) for the error behind the
// result rc that a call of this layer has just returned; a text for rc
// itself when no host error stands behind it.
std::string OsFailureText(APIRET rc);

// What stands at `path` when it is neither a regular file nor a directory
// (a symbolic link followed, as opening follows it); kNone for a regular
// file, a directory, or nothing there. This layer refuses such a file where
// a file is read or written, with EACCES, though its mode may allow it.
enum class SpecialFile { kNone, kFifo, kDevice, kSocket };
SpecialFile OsSpecialFileAt(PCSZ path);

// Why drive `letter` (A to Z) cannot be used, naming its variable: "" when
// it is mapped to an existing directory.
std::string OsDriveProblem(char letter);

// The library path that modules are loaded from ("" when it is not set).
std::string OsLibraryPath();

// 0 when this process could create, replace and delete files in the
// directory at `path`; else the host's errno (EACCES, EROFS, ENOENT,
// ENOTDIR for something other than a directory in its place, ...).
// Creates nothing.
int OsDirectoryWriteError(PCSZ path);

#endif  // MENDRO_OS_HOST_REASON_H_
