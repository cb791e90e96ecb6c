// Test helper: binds a description into a copy of an executable as rcbind
// does, without judging the payload, so that tests can make the damaged
// payloads that rcbind refuses and see how mendro and rcbind --list take
// them.
//
//   bind_unjudged [-I DIR]... [--twice ID] DESCRIPTION EXE OUT
//
// --twice ID binds the resource of type 256 and id ID a second time, at the
// end, which no description can say.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/binding.h"
#include "tools/rc_description.h"

int main(int argc, char** argv) {
  std::vector<std::string> searchDirs, operands;
  long twice = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-I") == 0 && i + 1 < argc) searchDirs.push_back(argv[++i]);
    else if (std::strcmp(argv[i], "--twice") == 0 && i + 1 < argc) twice = std::atol(argv[++i]);
    else operands.push_back(argv[i]);
  }
  if (operands.size() != 3) {
    std::fprintf(stderr, "usage: bind_unjudged [-I DIR]... [--twice ID] DESCRIPTION EXE OUT\n");
    return 2;
  }
  std::string error;
  std::vector<ResourceLine> lines;
  Bytes exe;
  size_t anchor = 0;
  if (!ParseDescription(operands[0], searchDirs, &lines, &error) ||
      !ReadRegularFile(operands[1], &exe, &error) || !StripBinding(&exe, &anchor, &error)) {
    std::fprintf(stderr, "bind_unjudged: %s\n", error.c_str());
    return 1;
  }
  std::vector<ResourceData> resources(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    resources[i].type = lines[i].type;
    resources[i].id = lines[i].id;
    if (!ReadRegularFile(lines[i].path, &resources[i].data, &error)) {
      std::fprintf(stderr, "bind_unjudged: %s\n", error.c_str());
      return 1;
    }
  }
  for (size_t i = 0, n = resources.size(); i < n; ++i)
    if (resources[i].type == 256 && long(resources[i].id) == twice)
      resources.push_back(resources[i]);
  AppendBinding(resources, anchor, &exe);
  std::FILE* out = std::fopen(operands[2].c_str(), "wb");
  if (out == nullptr || std::fwrite(exe.data(), 1, exe.size(), out) != exe.size() ||
      std::fclose(out) != 0) {
    std::perror(operands[2].c_str());
    return 1;
  }
  return 0;
}
