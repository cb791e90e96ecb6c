// Questions the phases ask about a file beyond the shared operations of
// file_table.h.
#ifndef MENDRO_PHASES_FILE_STATUS_H_
#define MENDRO_PHASES_FILE_STATUS_H_

#include <string>

// True when path names an existing file or directory, whatever its
// attributes.
bool PathExists(const std::string& path);

#endif  // MENDRO_PHASES_FILE_STATUS_H_
