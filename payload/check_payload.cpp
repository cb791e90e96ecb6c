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
// With --record FILE, a check that passes writes FILE anew, whole or not at
// all (through FILE.partial, renamed over it), and one that fails removes it: its first line says what the patches were proven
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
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

// Writes `text` as the file at `path` in one step: to a temporary file
// beside it, flushed, renamed there and its folder flushed. A check killed
// or cut off by a power loss on the way leaves no record, never one that
// ends early and reads as a check of fewer patches. False when it cannot be
// written; the temporary file then goes.
bool PlaceWhole(const std::string& path, const std::string& text) {
  const std::string temp = path + ".partial";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = dir >= 0 && fsync(dir) == 0;
  if (dir >= 0) close(dir);
  return ok;
}

// The record of a check that passed (see the top of this file). False when
// it cannot be written.
bool WriteRecord(const std::string& path, const LevelFolders& levels,
                 const std::vector<ResourceLine>& patches) {
  std::ostringstream out;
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
  return PlaceWhole(path, out.str());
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
