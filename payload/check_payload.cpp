// check_payload: the build's check that every patch in the payload is bound
// under the row of the file it makes.
//
//   check_payload [-I DIR]... DESCRIPTION
//
// For every resource of type 256 whose id is the id of a row of the update's
// file table, the file bound must be a TVX patch whose NEW name (from its
// header) is that row's file name, case aside as on OS/2. A patch bound
// under another row's id would be exported for that row and refused at the
// revision check with "is not the proper revision"; the build refuses it
// instead. The description and -I are read as rcbind reads them.
//
// Exit status: 0 every patch in its row, 1 a patch in a wrong row or a
// file that is no patch (each named with its line), 2 a wrong command line.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "phases/file_table.h"
#include "tools/rc_description.h"
#include "tvx/tvx.h"

namespace {

const ManagedFile* RowOf(uint32_t id) {
  for (const ManagedFile& row : FileTable)
    if (row.resourceId == id) return &row;
  return nullptr;
}

bool SameNameCaseAside(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "" when the line's patch belongs in its row, else what is wrong.
std::string CheckLine(const ResourceLine& line, const ManagedFile& row) {
  TvxHeadInfo info;
  const int16_t read = TVX_ReadHead(line.path.c_str(), &info);
  if (read == TVX_HEAD_NO_FILE) return "cannot open '" + line.path + "'";
  if (read != TVX_HEAD_OK) return line.file + " is not a TVX 1.50 patch";
  if (!SameNameCaseAside(info.newName, row.fileName))
    return line.file + " makes " + info.newName + ", but " +
           std::to_string(row.resourceId) + " is the id of " + row.fileName;
  return "";
}

int Usage() {
  std::fputs("usage: check_payload [-I DIR]... DESCRIPTION\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> searchDirs;
  int c;
  while ((c = getopt(argc, argv, "I:")) != -1) {
    if (c != 'I') return Usage();
    searchDirs.push_back(optarg);
  }
  if (argc - optind != 1) return Usage();
  const std::string description = argv[optind];

  std::vector<ResourceLine> lines;
  std::string error;
  if (!ParseDescription(description, searchDirs, &lines, &error)) {
    std::fprintf(stderr, "check_payload: %s\n", error.c_str());
    return 1;
  }
  int wrong = 0;
  for (const ResourceLine& line : lines) {
    const ManagedFile* row = line.type == PAYLOAD_RESOURCE_TYPE ? RowOf(line.id) : nullptr;
    if (row == nullptr) continue;
    const std::string problem = CheckLine(line, *row);
    if (problem.empty()) continue;
    std::fprintf(stderr, "check_payload: %s:%d: %s\n", description.c_str(), line.line,
                 problem.c_str());
    ++wrong;
  }
  return wrong == 0 ? 0 : 1;
}
