// Finding the installation, the free-space rule and the own module handle.
#ifndef MENDRO_UPDATE_DISCOVERY_H_
#define MENDRO_UPDATE_DISCOVERY_H_

#include <string>

#include "os/os2.h"

// The drive must have strictly more free bytes than this.
constexpr double MIN_FREE_BYTES = 5.0 * 1024 * 1024;
// Longest installation path accepted from the prompt or the module lookup.
constexpr size_t MAX_INSTALL_PATH = 259;

// Find the installation directory through the module LUMNCORE or, failing
// that, one prompt. Returns 1 with *dir set, or 0. Only a real installation
// is returned: a drive path ("X:" or "X:\...") without control characters,
// on a mapped drive, naming the directory that holds LUMNCORE.DLL; a typed
// line may end in LF or CR LF.
int FindInstallDirectory(std::string* dir);

// 1 when the file system that holds `path` (the installation directory, on
// the drive named by its first character) has more than MIN_FREE_BYTES
// free, else 0 (reporting a failed query with that drive's number).
int HasEnoughFreeSpace(const char* path);

// The handle of the running executable, whose resources are the payload.
HMODULE OwnModuleHandle();

#endif  // MENDRO_UPDATE_DISCOVERY_H_
