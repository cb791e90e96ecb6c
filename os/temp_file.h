// The temporary file through which new content reaches a file, so that the
// file itself is replaced at once by a rename and never seen cut.
#ifndef MENDRO_OS_TEMP_FILE_H_
#define MENDRO_OS_TEMP_FILE_H_

#include <string>

// The one name the temporary file of host path `target` always has:
// `target` followed by ".mendro-tmp". A writer cut short leaves at most
// this one leftover beside its target, and the next writer replaces it.
std::string TemporaryPathFor(const std::string& target);

// Creates the temporary file of `target` empty, with permission bits `mode`
// (less the umask), and opens it for writing, after removing whatever is
// under its name (a leftover, or a link that must never be written
// through). The descriptor, or -1 with errno set.
int CreateTemporaryFor(const std::string& target, unsigned mode);

#endif  // MENDRO_OS_TEMP_FILE_H_
