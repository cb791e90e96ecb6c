// check_payload: the build's check that the payload is the one the product
// table promises, judged as mendro and rcbind judge it.
//
//   check_payload [-I DIR]... [--against [LEVEL=]DIR]... [--record FILE] DESCRIPTION
//
// The resources the description binds are judged by the payload's verdict
// (product/payload_verdict.h): every row that the table says is carried
// (a script, a product file that the new level changes) bound once, no
// other id, and each patch a whole TVX 1.50 file without a password that
// fits its row and whose blocks make the NEW it claims. A patch bound under
// another row's id would be exported for that row and stop every run at
// the revision check; the build refuses it instead. The description and -I
// are read as rcbind reads them.
//
// With --against DIR, the installed revision of the product, every patch
// is also applied in memory to DIR's file of its row (tools/patch_proof.h):
// a patch made from another revision would fail on every customer's
// machine with "difference error occurred". A payload above level 2 also
// carries patches from later earlier levels (product/payload_rows.h), and
// each earlier level's revision is given as --against LEVEL=DIR (DIR alone
// is level 1's, as is 1=DIR): each patch is applied to the file of the
// level it was made from, which must be given, and of each later earlier
// level it serves (that KEPT that revision) whose folder is given. The
// build gives every earlier level's. Without any the proof is skipped,
// and one line says so.
//
// With --record FILE, a check that passes writes FILE anew (and one that
// fails removes it): its first line says what the patches were proven
// against ("proven against DIR", level 1's folder) or that they were not
// ("not proven"); then, when proven, one line per earlier level after the
// first, "level L proven against DIR"; then one line per patch, "ID CRC
// PATH", the id it is bound under, the CRC-32 of the file as checked (8
// hex digits) and where it was found. The build records its check so, and
// the tests hold the record against the payload they find.
//
// Exit status: 0 the payload sound (and proven), 1 a payload the verdict
// refuses (each refusal named) or a patch that fails its proof (named with
// its line), 2 a wrong command line.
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
#include "product/managed_files.h"
#include "tools/payload_sources.h"
#include "tools/rc_description.h"
#include "tvx/crc32.h"

namespace {

// "" when the line's patch rebuilds its row's file from the revision of
// every earlier level that it serves, each in its folder of levels, else
// what is wrong.
std::string ProveLine(const ResourceLine& line, const LevelFolders& levels) {
  Bytes patch;
  std::string error;
  if (!ReadRegularFile(line.path, &patch, &error)) return error;
  // The message starts with the line's place already: the patch is named
  // as the description names it.
  return ProveAtLevels(patch.data(), patch.size(), line.type, line.id, levels, line.file);
}

int Usage() {
  std::fputs("usage: check_payload [-I DIR]... [--against [LEVEL=]DIR]... "
             "[--record FILE] DESCRIPTION\n",
             stderr);
  return TOOL_EXIT_USAGE;
}

// The record of a check that passed (see the top of this file). False when
// it cannot be written.
bool WriteRecord(const std::string& path, const LevelFolders& levels,
                 const std::vector<ResourceLine>& patches) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (levels.empty()) out << "not proven\n";
  for (const auto& [level, dir] : levels) {
    if (level != FIRST_LEVEL) out << "level " << level << " ";
    out << "proven against " << dir << "\n";
  }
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
  std::vector<std::string> searchDirs, against;
  std::string record;
  int c;
  while ((c = getopt_long(argc, argv, "I:", kOptions, nullptr)) != -1) {
    if (c == 'I') searchDirs.push_back(optarg);
    else if (c == 'a') against.push_back(optarg);
    else if (c == 'r') record = optarg;
    else return Usage();
  }
  // A record left by an earlier check never stands for this one.
  if (!record.empty()) unlink(record.c_str());
  if (argc - optind != 1) return Usage();
  const std::string description = argv[optind];
  LevelFolders levels;
  for (const std::string& argument : against) {
    std::string why;
    if (TakeAgainst(argument, &levels, &why)) continue;
    std::fprintf(stderr, "check_payload: %s\n", why.c_str());
    return TOOL_EXIT_FAILED;
  }

  std::vector<ResourceLine> lines;
  std::string error;
  if (!ParseDescription(description, searchDirs, &lines, &error)) {
    std::fprintf(stderr, "check_payload: %s\n", error.c_str());
    return TOOL_EXIT_FAILED;
  }
  // Every file that cannot be read is named before the verdict, which
  // needs them all.
  std::vector<ResourceData> resources(lines.size());
  bool unread = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    resources[i].type = lines[i].type;
    resources[i].id = lines[i].id;
    if (ReadRegularFile(lines[i].path, &resources[i].data, &error)) continue;
    std::fprintf(stderr, "check_payload: %s:%d: %s\n", description.c_str(),
                 lines[i].line, error.c_str());
    unread = true;
  }
  if (unread) return TOOL_EXIT_FAILED;
  // Each refusal named with the line of its resource, where it has one.
  const PayloadVerdict verdict = JudgePayload(ResourcesPayload(resources));
  for (const PayloadRefusal& refusal : verdict.refusals) {
    std::string where = description;
    for (const ResourceLine& line : lines)
      if (refusal.aboutId && line.type == PAYLOAD_RESOURCE_TYPE && line.id == refusal.id) {
        where += ":" + std::to_string(line.line);
        break;
      }
    std::fprintf(stderr, "check_payload: %s: %s\n", where.c_str(), refusal.text.c_str());
  }
  if (!verdict.sound()) return TOOL_EXIT_FAILED;

  int wrong = 0;
  std::vector<ResourceLine> patches;
  for (const ResourceLine& line : lines) {
    const char* fileName = PatchFileOf(line.type, line.id);
    if (fileName == nullptr) continue;
    patches.push_back(line);
    if (levels.empty()) continue;
    const std::string problem = ProveLine(line, levels);
    if (problem.empty()) continue;
    std::fprintf(stderr, "check_payload: %s:%d: %s\n", description.c_str(), line.line,
                 problem.c_str());
    ++wrong;
  }
  if (levels.empty())
    std::printf("check_payload: skipped proving the patches against the "
                "installed revision: no --against DIR given\n");
  if (wrong != 0) return TOOL_EXIT_FAILED;
  if (!record.empty() && !WriteRecord(record, levels, patches)) {
    std::fprintf(stderr, "check_payload: cannot write %s\n", record.c_str());
    unlink(record.c_str());
    return TOOL_EXIT_FAILED;
  }
  return TOOL_EXIT_OK;
}
