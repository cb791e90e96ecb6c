// A resource description in the resource compiler's notation, one resource
// a line:
//
//   RESOURCE type id [options] file
//
// type and id are decimal; the load and memory options of the resource
// compiler (PRELOAD, MOVEABLE, ...) are accepted and ignored; the file may
// be quoted and may use OS/2 backslashes. Blank lines and // and /* */
// comments are allowed.
#ifndef MENDRO_TOOLS_RC_DESCRIPTION_H_
#define MENDRO_TOOLS_RC_DESCRIPTION_H_

#include <cstdint>
#include <string>
#include <vector>

struct ResourceLine {
  uint32_t type;
  uint32_t id;
  std::string file;  // as the description names it
  std::string path;  // host path where it was found (see ParseDescription)
  int line;
};

// Read the description at path. A relative file name is looked for in the
// description's own folder, then in each of searchDirs in order; when it is
// in none of them, path names it in the description's folder. Every
// problem is reported in *error as "path:line: what".
bool ParseDescription(const std::string& path,
                      const std::vector<std::string>& searchDirs,
                      std::vector<ResourceLine>* resources, std::string* error);

// Read the whole regular file at path; on failure *error says why, naming
// the file.
bool ReadRegularFile(const std::string& path, std::vector<unsigned char>* bytes,
                     std::string* error);

#endif  // MENDRO_TOOLS_RC_DESCRIPTION_H_
