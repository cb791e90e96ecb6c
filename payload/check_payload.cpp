// check_payload: the build's check that every patch in the payload is bound
// under the row of the file it makes.
//
//   check_payload [-I DIR]... [--against DIR] [--record FILE] DESCRIPTION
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
// With --record FILE, a check that passes writes FILE anew (and one that
// fails removes it): its first line says what the patches were proven
// against ("proven against DIR") or that they were not ("not proven"),
// then one line per patch, "ID CRC PATH", the id it is bound under, the
// CRC-32 of the file as checked (8 hex digits) and where it was found. The
// build records its check so, and the tests hold the record against the
// payload they find.
//
// Exit status: 0 every patch in its row (and proven), 1 a patch in a wrong
// row, a file that is no patch, or a patch that fails its proof (each
// named with its line), 2 a wrong command line.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/binding.h"
#include "tools/exit_status.h"
#include "tools/patch_proof.h"
#include "tools/patch_strings.h"
#include "tools/rc_description.h"
#include "tvx/crc32.h"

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
                      const std::string& description,
                      const std::string& installedDir) {
  Bytes patch;
  std::string error;
  if (!ReadRegularFile(line.path, &patch, &error)) return error;
  const size_t slash = description.rfind('/');
  const std::string where =
      line.file + " at " + description.substr(slash + 1) + ":" +
      std::to_string(line.line);
  return ProvePatch(patch.data(), patch.size(), fileName, installedDir, where);
}

int Usage() {
  std::fputs("usage: check_payload [-I DIR]... [--against DIR] [--record FILE] "
             "DESCRIPTION\n",
             stderr);
  return TOOL_EXIT_USAGE;
}

// The record of a check that passed (see the top of this file). False when
// it cannot be written.
bool WriteRecord(const std::string& path, const std::string& installedDir,
                 const std::vector<ResourceLine>& patches) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << (installedDir.empty() ? std::string("not proven")
                               : "proven against " + installedDir)
      << "\n";
  for (const ResourceLine& line : patches) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", Crc32File(line.path.c_str()));
    out << line.id << " " << crc << " " << line.path << "\n";
  }
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {
      {"against", required_argument, nullptr, 'a'},
      {"record", required_argument, nullptr, 'r'},
      {}};
  std::vector<std::string> searchDirs;
  std::string installedDir, record;
  int c;
  while ((c = getopt_long(argc, argv, "I:", kOptions, nullptr)) != -1) {
    if (c == 'I') searchDirs.push_back(optarg);
    else if (c == 'a') installedDir = optarg;
    else if (c == 'r') record = optarg;
    else return Usage();
  }
  // A record left by an earlier check never stands for this one.
  if (!record.empty()) unlink(record.c_str());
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
  std::vector<ResourceLine> patches;
  for (const ResourceLine& line : lines) {
    const char* fileName = PatchFileOf(line.type, line.id);
    if (fileName == nullptr) continue;
    patches.push_back(line);
    std::string problem = CheckLine(line, fileName);
    if (problem.empty() && !installedDir.empty())
      problem = ProveLine(line, fileName, description, installedDir);
    if (problem.empty()) continue;
    std::fprintf(stderr, "check_payload: %s:%d: %s\n", description.c_str(), line.line,
                 problem.c_str());
    ++wrong;
  }
  if (installedDir.empty())
    std::printf("check_payload: skipped proving the patches against the "
                "installed revision: no --against DIR given\n");
  if (wrong != 0) return TOOL_EXIT_FAILED;
  if (!record.empty() && !WriteRecord(record, installedDir, patches)) {
    std::fprintf(stderr, "check_payload: cannot write %s\n", record.c_str());
    unlink(record.c_str());
    return TOOL_EXIT_FAILED;
  }
  return TOOL_EXIT_OK;
}
