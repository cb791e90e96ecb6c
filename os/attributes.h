// OS/2 file attributes kept on the host. Read-only is the absence of the
// owner's write permission; hidden, system and archived live in the
// user.DOSATTRIB extended attribute as hex text ("0x22"), read up to the
// first character that is not part of the number. Where the file system
// keeps no extended attributes those three read as clear and are not kept.
#ifndef MENDRO_OS_ATTRIBUTES_H_
#define MENDRO_OS_ATTRIBUTES_H_

#include <sys/stat.h>

#include <string>

#include "os/os2.h"

// The bits kept in user.DOSATTRIB.
constexpr ULONG DOSATTRIB_BITS = FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;

bool IsReadOnly(const struct stat& st);

// The attribute word of the file at host path `path` whose stat is `st`.
ULONG ReadAttributes(const std::string& path, const struct stat& st);

// Sets read-only, hidden, system and archived as `attributes` has them
// (other bits are ignored). Setting read-only clears every write
// permission; clearing it gives the owner write permission back. Returns 0
// or an errno value.
int WriteAttributes(const std::string& path, const struct stat& st,
                    ULONG attributes);

// The hidden, system and archived bits of a user.DOSATTRIB value.
ULONG ParseDosAttrib(const char* text, size_t length);

// Copies user.DOSATTRIB, as it stands, from the file at `from` to the open
// file `toFd`. Returns 0 or an errno value; a file system without extended
// attributes is not an error.
int CopyDosAttrib(const std::string& from, int toFd);

#endif  // MENDRO_OS_ATTRIBUTES_H_
