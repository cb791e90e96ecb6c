// Paths as arguments of the commands in the recovery batch file, which the
// OS/2 command processor runs.
#ifndef MENDRO_PHASES_BATCH_PATH_H_
#define MENDRO_PHASES_BATCH_PATH_H_

#include <string>

// True when a directory name can stand in a batch command at all. A double
// quote cannot be protected inside a quoted argument, and a line end or
// another control character (a tab excepted) would split or corrupt the
// command line; such names are refused.
bool BatchSafeDirectory(const std::string& dir);

// path written so that the command processor reads it back as the same
// single argument: every % doubled (a batch file expands % even inside
// quotes), and the whole path in double quotes when it holds a blank or a
// character with a meaning of its own to the command processor or to COPY
// (& | < > ^ ( ) , ; = % + /). A path that needs neither is written as it
// stands. path must pass BatchSafeDirectory.
std::string BatchArgument(const std::string& path);

#endif  // MENDRO_PHASES_BATCH_PATH_H_
