// What the phases ask of a file's status and change in it, beyond the
// shared operations of file_table.h.
#ifndef MENDRO_PHASES_FILE_STATUS_H_
#define MENDRO_PHASES_FILE_STATUS_H_

#include <string>

// True when path names an existing file or directory, whatever its
// attributes.
bool PathExists(const std::string& path);

// 0 when the file at path can be opened and read to its end; else the C
// library's errno of the open or the read that failed (EACCES for a file
// this user may not read, EISDIR for a directory, and so on for anything
// that is not a regular file): the system's reason why its revision cannot
// be told.
int FileReadError(const std::string& path);

// Clears read-only, hidden and system; keeps the archive bit and the time
// stamps. Returns the system's result (NO_ERROR on success).
unsigned ClearFileAttributes(const char* path);

#endif  // MENDRO_PHASES_FILE_STATUS_H_
