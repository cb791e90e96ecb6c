// A file named on tvx's command line, looked up as the host sees it: an
// OS/2 drive path through the drive mapping, symbolic links followed. Two
// names are the same file when they lead to one device and inode, however
// they are spelt (./old, a link, a hard link, a drive path and the host
// path behind it).
#ifndef MENDRO_TOOLS_NAMED_FILE_H_
#define MENDRO_TOOLS_NAMED_FILE_H_

#include <sys/stat.h>

#include <string>

struct NamedFile {
  const char* name = "";  // as given on the command line
  std::string host;       // the host path; empty when the name leads nowhere
  bool exists = false;
  struct stat st = {};    // the file itself, links followed; when it exists
  std::string problem;    // why the look-up failed, other than "not there"
};

// Look up name. A missing file is not a problem (exists is false); an
// unmapped drive or a failing stat other than ENOENT is.
NamedFile LookUpFile(const char* name);

// True when both exist and are one file.
bool SameFile(const NamedFile& a, const NamedFile& b);

// Why the file cannot be one of tvx's files, or "" when it can: it is a
// regular file, or it does not exist and missing is allowed. A directory
// gives the system's "Is a directory"; a device, pipe or socket "not a
// regular file" (reading one could block or never end).
std::string UnusableReason(const NamedFile& file, bool missingAllowed);

// The system's text for an errno value.
std::string SystemReason(int error);

// The same for an OS/2 result code of the host layer (an unmapped drive,
// a missing file, ...).
std::string ResultReason(unsigned long result);

#endif  // MENDRO_TOOLS_NAMED_FILE_H_
