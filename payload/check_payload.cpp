// check_payload: the build's check that every patch in the payload is bound
// under the row of the file it makes.
//
//   check_payload [-I DIR]... [--against DIR] DESCRIPTION
//
// For every resource of type 256 whose id is the id of a row of the update's
// file table, the file bound must be a TVX patch that fits that row
// (PatchRowProblem: its OLD and NEW names are the row's file name, and it
// can be installed). A patch bound under another row's id would be
// exported for that row and stop every run at the revision check; the
// build refuses it instead. The description and -I are read as rcbind
// reads them.
//
// With --against DIR, the installed revision of the product, every patch
// is also applied in memory to DIR's file of its row (tools/patch_proof.h):
// a patch made from another revision would fail on every customer's
// machine with "difference error occurred". Without it the proof is
// skipped, and one line says so.
//
// Exit status: 0 every patch in its row (and proven), 1 a patch in a wrong
// row, a file that is no patch, or a patch that fails its proof (each
// named with its line), 2 a wrong command line.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/binding.h"
#include "tools/exit_status.h"
#include "tools/patch_proof.h"
#include "tools/patch_strings.h"
#include "tools/rc_description.h"

namespace {

// "" when the line's patch belongs in its row, else what is wrong.
std::string CheckLine(const ResourceLine& line, const char* fileName) {
  Bytes patch;
  std::string error;
  if (!ReadRegularFile(line.path, &patch, &error))
    return "cannot open '" + line.path + "'";
  TvxHeader header;
  PatchStrings strings;
  if (!ReadPatchStrings(patch.data(), patch.size(), &header, &strings))
    return line.file + " is not a TVX 1.50 patch";
  return PatchRowProblem(header, strings, line.file, line.id, fileName);
}

// "" when the line's patch rebuilds its row's file from the installed
// revision in installedDir, else what is wrong.
std::string ProveLine(const ResourceLine& line, const char* fileName,
                      const std::string& installedDir) {
  Bytes patch;
  std::string error;
  if (!ReadRegularFile(line.path, &patch, &error)) return error;
  // The message starts with the line's place already: the patch is named
  // as the description names it.
  return ProvePatch(patch.data(), patch.size(), fileName, installedDir, line.file);
}

int Usage() {
  std::fputs("usage: check_payload [-I DIR]... [--against DIR] DESCRIPTION\n",
             stderr);
  return TOOL_EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {
      {"against", required_argument, nullptr, 'a'}, {}};
  std::vector<std::string> searchDirs;
  std::string installedDir;
  int c;
  while ((c = getopt_long(argc, argv, "I:", kOptions, nullptr)) != -1) {
    if (c == 'I') searchDirs.push_back(optarg);
    else if (c == 'a') installedDir = optarg;
    else return Usage();
  }
  if (argc - optind != 1) return Usage();
  const std::string description = argv[optind];
  struct stat st;
  if (!installedDir.empty() &&
      (stat(installedDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    std::fprintf(stderr, "check_payload: --against %s: not a folder\n",
                 installedDir.c_str());
    return TOOL_EXIT_FAILED;
  }

  std::vector<ResourceLine> lines;
  std::string error;
  if (!ParseDescription(description, searchDirs, &lines, &error)) {
    std::fprintf(stderr, "check_payload: %s\n", error.c_str());
    return TOOL_EXIT_FAILED;
  }
  int wrong = 0;
  for (const ResourceLine& line : lines) {
    const char* fileName = PatchFileOf(line.type, line.id);
    if (fileName == nullptr) continue;
    std::string problem = CheckLine(line, fileName);
    if (problem.empty() && !installedDir.empty())
      problem = ProveLine(line, fileName, installedDir);
    if (problem.empty()) continue;
    std::fprintf(stderr, "check_payload: %s:%d: %s\n", description.c_str(), line.line,
                 problem.c_str());
    ++wrong;
  }
  if (installedDir.empty())
    std::printf("check_payload: skipped proving the patches against the "
                "installed revision: no --against DIR given\n");
  return wrong == 0 ? TOOL_EXIT_OK : TOOL_EXIT_FAILED;
}
