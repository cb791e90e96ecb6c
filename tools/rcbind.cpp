// rcbind: binds resources into a built executable, as the resource compiler
// does on OS/2, and lists what an executable carries.
//
//   rcbind [-I DIR]... DESCRIPTION EXE [-o OUT [-f]]
//   rcbind --list [--json] [--against [LEVEL=]DIR]... EXE
//
// DESCRIPTION is read as tools/rc_description.h says; a file it names is
// looked for beside it, then in each DIR. The resources are appended to EXE
// (in place) or to a copy of it written as OUT, leaving EXE as it was; an
// existing OUT is replaced only with -f. The output is never one of the
// files the binding is made from (the description, a resource and, with
// -o, EXE), -f or not. EXE must be a mendro (tools/mendro_executable.h).
// Resources that EXE already carries are replaced. The output is written
// beside its place, flushed, renamed there and its folder flushed
// (tools/staged_output.h): at exit 0 it is on the disk. The layout is in
// os/resource_format.h.
//
// Exit status: 0 bound (or listed, every resource sound), 1 a description,
// file or executable error, an output that is an input, an executable that
// is no mendro (or a damaged resource listed), 2 a wrong command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "product/levels.h"
#include "product/mendro_mark.h"
#include "tools/binding.h"
#include "tools/command_line.h"
#include "tools/json_writer.h"
#include "tools/mendro_executable.h"
#include "tools/named_file.h"
#include "tools/patch_proof.h"
#include "tools/payload_sources.h"
#include "tools/rc_description.h"
#include "tools/staged_output.h"
#include "tvx/format.h"

namespace {

const char kUsage[] =
    "usage: rcbind [-q|-v] [-I DIR]... DESCRIPTION EXE [-o OUT [-f]]\n"
    "       rcbind --list [--json] [--against [LEVEL=]DIR]... EXE\n"
    "       rcbind --help | --version | -V\n";

const ToolInfo kTool = {"rcbind", kUsage};

const char kHelp[] =
    "\n"
    "Binds the resources that DESCRIPTION lists into the executable EXE, or\n"
    "into a new file OUT leaving EXE unchanged. A line of DESCRIPTION:\n"
    "  RESOURCE type id file\n"
    "where file is taken relative to DESCRIPTION's folder. A payload of\n"
    "mendro's that mendro would refuse is not bound.\n"
    "\n"
    "Options:\n"
    "  -o OUT          write the bound executable to OUT\n"
    "  -f, --force     replace OUT when it exists (else it is refused)\n"
    "  -I DIR          look for the files of DESCRIPTION in DIR too, after\n"
    "                  DESCRIPTION's own folder (may be repeated)\n"
    "  --list          list the resources EXE carries: type, id, size, whether\n"
    "                  its checksum holds, and the files of a TVX patch; exit 1\n"
    "                  on a payload of mendro's that mendro would refuse\n"
    "  --json          with --list: print one JSON object, with the file\n"
    "                  name of each product file's patch and of each script\n"
    "  --against DIR   with --list: apply every patch, in memory, to its\n"
    "                  file in DIR, the installed revision it will meet;\n"
    "                  exit 1 when one does not rebuild its NEW\n"
    "  --against LEVEL=DIR\n"
    "                  the same for the revision of a later earlier level\n"
    "                  (a payload above level 2 carries patches from it)\n"
    "  -q, --quiet     print nothing but errors\n"
    "  -v, --verbose   print what was bound, one line per resource\n"
    "  -h, --help      print this help\n"
    "  -V, --version   print the version\n"
    "\n"
    "Options may come before, between or after the files; -- ends them.\n"
    "The files must be regular files; '-' is not taken for a file.\n";

// Returns the exit status, so that a caller can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "rcbind: %s\n", message.c_str());
  return TOOL_EXIT_FAILED;
}

// Write bytes to path through a staged output, so that path is either the
// old file or the complete new one, durable at true; it gets mode.
bool WriteReplacing(const std::string& path, const Bytes& bytes, mode_t mode,
                    std::string* error) {
  const NamedFile target = LookUpFile(path.c_str());
  StagedOutput out("rcbind");
  std::string reason;
  // path keeps its old content until Commit; each failure before that returns without committing.
  if (!out.Create(target, &reason)) {
    *error = "cannot create a file beside '" + path + "': " + reason;
    return false;
  }
  out.SetMode(mode);
  size_t done = 0;
  // write may take fewer bytes than offered, so done moves on by what was taken and the rest is
  // offered again. An interrupted call took nothing and is repeated from the same place.
  while (done < bytes.size()) {
    const ssize_t n = write(out.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so EIO stands in for the reason. Treating 0 as a failure also
    // keeps the loop from running forever without progress.
    if (n <= 0) {
      *error = "cannot write '" + path + "': " + std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (out.Commit(&reason)) return true;
  *error = "cannot write '" + path + "': " + reason;
  return false;
}

// Where a binding is written: EXE itself (in place) or OUT.
struct Output {
  std::string path;   // the file written (in place: EXE, links followed)
  std::string given;  // as the command line names it
  bool inPlace = false;
  bool force = false;  // -f: an existing OUT may be replaced
};

// Why the binding may not be written to output, or "". It is never one of
// the files the binding is made from: the description, a resource it
// binds and, with -o, EXE; not with -f either, and however either is
// spelt (SameFile: one device and inode, as tvx refuses an output that is
// one of its inputs). An existing OUT is replaced only with -f.
std::string OutputProblem(const Output& output, const std::string& description,
                          const std::string& exePath,
                          const std::vector<ResourceLine>& lines) {
  const NamedFile target = LookUpFile(output.path.c_str());
  const std::string kept = "; rcbind never writes over a file it reads, -f or not "
                           "(nothing was written)";
  const std::string named = "'" + output.given + "' is ";
  if (SameFile(target, LookUpFile(description.c_str())))
    return named + "the description " + description + kept;
  for (const ResourceLine& line : lines)
    if (SameFile(target, LookUpFile(line.path.c_str())))
      return named + line.path + ", bound at " + description + ":" +
             std::to_string(line.line) + kept;
  if (output.inPlace) return "";
  if (SameFile(target, LookUpFile(exePath.c_str())))
    return named + "the executable " + exePath +
           " itself: leave -o out to bind in place (nothing was written)";
  struct stat st;  // a link that leads nowhere exists too
  if (!output.force && lstat(output.path.c_str(), &st) == 0)
    return "'" + output.given + "' exists; give -f/--force to replace it "
           "(nothing was written)";
  return "";
}

// Say what was bound into output, one line per resource: its type, id,
// the file it was read from, its size and its line of the description.
void PrintBound(const Output& output, const std::string& description,
                const std::vector<ResourceLine>& lines,
                const std::vector<ResourceData>& resources) {
  const std::string into = EscapedText(output.given);
  if (lines.empty())
    std::printf("%s: no resources bound (%s lists none)\n", into.c_str(),
                EscapedText(description).c_str());
  for (size_t i = 0; i < lines.size(); ++i)
    std::printf("%s: bound %lu %lu %s, %zu bytes (%s:%d)\n", into.c_str(),
                static_cast<unsigned long>(lines[i].type),
                static_cast<unsigned long>(lines[i].id),
                EscapedText(lines[i].path).c_str(), resources[i].data.size(),
                EscapedText(description).c_str(), lines[i].line);
}

// Prints each refusal of verdict on standard error as "rcbind: WHAT:
// refusal"; true when there was one.
bool ReportRefusals(const std::string& what, const PayloadVerdict& verdict) {
  for (const PayloadRefusal& refusal : verdict.refusals)
    std::fprintf(stderr, "rcbind: %s: %s\n", what.c_str(), refusal.text.c_str());
  return !verdict.sound();
}

int Bind(const std::string& description, const std::vector<std::string>& searchDirs,
         const std::string& exePath, const Output& output, bool verbose) {
  std::string error;
  std::vector<ResourceLine> lines;
  if (!ParseDescription(description, searchDirs, &lines, &error))
    return Fail(error);
  const std::string problem = OutputProblem(output, description, exePath, lines);
  if (!problem.empty()) return Fail(problem);
  Bytes exe;
  if (!ReadRegularFile(exePath, &exe, &error)) return Fail(error);
  struct stat st;  // the output gets EXE's permissions
  if (stat(exePath.c_str(), &st) != 0)
    return Fail("cannot open '" + exePath + "': " + std::strerror(errno));
  size_t anchor = 0;
  if (!StripBinding(&exe, &anchor, &error))
    return Fail("'" + exePath + "' " + error);
  if (!IsMendroExecutable(exe))
    return Fail("'" + exePath + "' is not a mendro: it carries no " MENDRO_MARK_SECTION
                " section with the mark of one; rcbind binds the update's "
                "payload only into mendro (nothing was written)");
  std::vector<ResourceData> resources(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    resources[i].type = lines[i].type;
    resources[i].id = lines[i].id;
    if (!ReadRegularFile(lines[i].path, &resources[i].data, &error))
      return Fail(description + ":" + std::to_string(lines[i].line) + ": " + error);
  }
  // What mendro would refuse is not bound: the payload is judged as the
  // program judges its own.
  std::vector<uint32_t> types, ids;
  for (const ResourceData& r : resources) {
    types.push_back(r.type);
    ids.push_back(r.id);
  }
  if (IsPayload(types, ids) &&
      ReportRefusals(description, JudgePayload(ResourcesPayload(resources))))
    return Fail("'" + description +
                "' describes a payload that mendro refuses; nothing was written");
  AppendBinding(resources, anchor, &exe);
  if (!WriteReplacing(output.path, exe, st.st_mode & 07777, &error)) return Fail(error);
  if (verbose) PrintBound(output, description, lines, resources);
  return TOOL_EXIT_OK;
}

// The fields of a TVX patch's header that a listing shows.
struct PatchNames {
  bool isPatch = false;
  bool cutShort = false;  // the header's names run past the resource
  std::string oldName, newName;
  uint32_t oldCrc = 0, newCrc = 0, newSize = 0;
};

// Unlike ReadPatchStrings, this keeps two failures apart: isPatch false for bytes that are no TVX
// 1.50 patch, and cutShort for a patch whose names do not fit. The checksums and NEW size are
// filled in only when the names fit.
PatchNames ReadPatchNames(const unsigned char* data, uint64_t size) {
  PatchNames p;
  // The size is tested first, so that the header is not read past the end of a small resource. The
  // nine bytes are TVX, a NUL, 1.50 and a NUL. The literal is split because \0 directly before the
  // digit 1 would be read as the octal escape \01.
  if (size < TVX_HEADER_SIZE ||
      std::memcmp(data + TVX_OFS_MAGIC, "TVX\0" "1.50\0", 9) != 0)
    return p;
  p.isPatch = true;
  TvxHeader h;
  TvxHeaderDecode(data, &h);
  // The author comes first and is only skipped; OLD's name follows it, then NEW's.
  const uint64_t oldAt = TVX_HEADER_SIZE + h.authorLength;
  const uint64_t newAt = oldAt + h.oldNameLength;
  // The comment behind the names is not measured, so a patch cut inside its comment still lists
  // its names.
  if (newAt + h.newNameLength > size) {
    p.cutShort = true;
    return p;
  }
  p.oldName.assign(reinterpret_cast<const char*>(data + oldAt), h.oldNameLength);
  p.newName.assign(reinterpret_cast<const char*>(data + newAt), h.newNameLength);
  p.oldCrc = h.oldCrc;
  p.newCrc = h.newCrc;
  p.newSize = h.newSize;
  return p;
}

// Eight digits with leading zeros, so 0x1A2B gives 00001A2B; the ninth char of the buffer holds
// the NUL.
std::string Hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
  return text;
}

// What a listing says about a resource's bytes: the OLD and NEW files of a
// TVX patch, or nothing.
std::string DescribeContent(const PatchNames& p) {
  if (!p.isPatch) return "";
  if (p.cutShort) return "TVX patch, cut short in its names";
  return "TVX patch: OLD " + EscapedText(p.oldName) + " CRC-32 " + Hex(p.oldCrc) +
         "; NEW " + EscapedText(p.newName) + " " + std::to_string(p.newSize) +
         " bytes CRC-32 " + Hex(p.newCrc);
}

// One resource of a listing, with what was found of it.
struct ListedResource {
  BoundResource entry;
  // Stays nullptr for a resource that is in neither product table; such a resource is listed but
  // not proven.
  const char* file = nullptr;  // the product file or script it is
  bool script = false;
  PatchNames patch;
  std::string proof;  // with --against: "" proven, else why not
};

void PrintTable(const std::vector<ListedResource>& listed, bool proving) {
  std::printf("%6s %10s %10s  %-8s %s\n", "type", "id", "size", "checksum",
              "content");
  for (const ListedResource& r : listed) {
    char columns[64];
    std::snprintf(columns, sizeof columns, "%6lu %10lu %10llu  %s",
                  static_cast<unsigned long>(r.entry.type),
                  static_cast<unsigned long>(r.entry.id),
                  static_cast<unsigned long long>(r.entry.size),
                  r.entry.sound ? "good" : "damaged");
    std::string line = columns;
    std::string content = DescribeContent(r.patch);
    if (content.empty() && r.script) content = std::string("script ") + r.file;
    if (proving && r.file != nullptr && !r.script && r.entry.sound)
      content += std::string(content.empty() ? "" : "; ") +
                 (r.proof.empty() ? "proven" : "NOT PROVEN");
    if (!content.empty()) line += std::string(9 - std::strlen("good"), ' ') + content;
    std::printf("%s\n", line.c_str());
  }
}

void PrintJson(const std::string& exePath, const std::vector<ListedResource>& listed,
               bool proving) {
  std::vector<JsonObject> resources;
  for (const ListedResource& r : listed) {
    JsonObject o;
    o.Number("type", r.entry.type)
        .Number("id", r.entry.id)
        .Number("size", r.entry.size)
        .Text("checksum", r.entry.sound ? "good" : "damaged");
    if (r.file != nullptr) o.Text(r.script ? "script" : "file", r.file);
    if (r.patch.isPatch && !r.patch.cutShort)
      o.Object("patch", JsonObject()
                            .Text("oldName", r.patch.oldName)
                            .Text("oldCrc", Hex(r.patch.oldCrc))
                            .Text("newName", r.patch.newName)
                            .Number("newSize", r.patch.newSize)
                            .Text("newCrc", Hex(r.patch.newCrc)));
    else if (r.patch.isPatch)
      o.Text("patch", "cut short in its names");
    if (proving && r.file != nullptr && !r.script && r.entry.sound)
      o.Bool("proven", r.proof.empty());
    resources.push_back(o);
  }
  std::printf("%s\n", JsonObject()
                          .Text("executable", exePath)
                          .Array("resources", resources)
                          .Json()
                          .c_str());
}

// The folders of levels as --against gave them: "DIR", or "DIR, 2=DIR2"
// with a later earlier level's.
std::string FoldersText(const LevelFolders& levels) {
  std::string text;
  for (const auto& [level, dir] : levels) {
    if (!text.empty()) text += ", ";
    if (level != FIRST_LEVEL) text += std::to_string(level) + "=";
    text += dir;
  }
  return text;
}

int List(const std::string& exePath, bool json, const LevelFolders& levels) {
  std::string error;
  Bytes exe;
  if (!ReadRegularFile(exePath, &exe, &error)) return Fail(error);
  std::vector<BoundResource> entries;
  switch (ReadBinding(exe, &entries)) {
    case BindingState::kNoAnchor:
      return Fail("'" + exePath +
                  "' has no resource anchor (is it linked with the os2host "
                  "resource calls?)");
    case BindingState::kSeveralAnchors:
      return Fail("'" + exePath + "' " + kSeveralAnchorsText +
                  ": mendro takes its binding for damaged");
    case BindingState::kUnbound:
      if (!levels.empty())
        return Fail("'" + exePath + "' carries no resources: there is no payload "
                    "to prove against " + FoldersText(levels));
      if (json)
        PrintJson(exePath, {}, false);
      else
        std::printf("'%s' carries no resources\n", exePath.c_str());
      return TOOL_EXIT_OK;
    case BindingState::kDamaged:
      return Fail("'" + exePath +
                  "' carries a damaged resource binding: which resources it "
                  "holds cannot be told");
    case BindingState::kBound:
      break;
  }
  const bool proving = !levels.empty();
  std::vector<ListedResource> listed;
  int damaged = 0;
  for (const BoundResource& entry : entries) {
    ListedResource r;
    r.entry = entry;
    r.file = PatchFileOf(entry.type, entry.id);
    if (r.file == nullptr) {
      r.file = ScriptFileOf(entry.type, entry.id);
      r.script = r.file != nullptr;
    }
    // The bytes of a damaged resource are not to be trusted for a content.
    if (entry.sound) r.patch = ReadPatchNames(exe.data() + entry.offset, entry.size);
    if (proving && entry.sound && r.file != nullptr && !r.script) {
      const std::string where = "the patch bound under " +
                                std::to_string(entry.type) + " " +
                                std::to_string(entry.id) + " in " + exePath;
      r.proof = ProveAtLevels(exe.data() + entry.offset, entry.size, entry.type,
                              entry.id, levels, where);
    }
    if (!entry.sound) ++damaged;
    listed.push_back(r);
  }
  if (json)
    PrintJson(exePath, listed, proving);
  else
    PrintTable(listed, proving);
  // A payload of mendro's is judged whole, as the program judges its own;
  // --against asks for one.
  std::vector<uint32_t> types, ids;
  for (const BoundResource& entry : entries) {
    types.push_back(entry.type);
    ids.push_back(entry.id);
  }
  const bool refused =
      (proving || IsPayload(types, ids)) &&
      ReportRefusals(exePath, JudgePayload(BindingPayload(
                                  exe, BindingState::kBound, entries)));
  int unproven = 0;
  for (const ListedResource& r : listed) {
    if (r.proof.empty()) continue;
    std::fprintf(stderr, "rcbind: %s\n", r.proof.c_str());
    ++unproven;
  }
  if (damaged > 0)
    return Fail("'" + exePath + "': " + std::to_string(damaged) + " of " +
                std::to_string(entries.size()) + " resources damaged");
  // Both are told: a patch that does not meet its revision, and a payload
  // that mendro refuses as a whole.
  if (unproven > 0)
    Fail("'" + exePath + "': " +
         (unproven == 1 ? std::string("1 patch does not")
                        : std::to_string(unproven) + " patches do not") +
         (levels.size() == 1 ? " meet the installed revision in "
                             : " meet the revisions of the earlier levels in ") +
         FoldersText(levels));
  if (refused) Fail("'" + exePath + "': mendro refuses the payload it carries");
  return unproven > 0 || refused ? TOOL_EXIT_FAILED : TOOL_EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kOptList = TOOL_OPT_VERSION + 1, kOptJson, kOptAgainst };
  static const option kOptions[] = {
      {"list", no_argument, nullptr, kOptList},
      {"json", no_argument, nullptr, kOptJson},
      {"against", required_argument, nullptr, kOptAgainst},
      {"output", required_argument, nullptr, 'o'},
      {"force", no_argument, nullptr, 'f'},
      {"quiet", no_argument, nullptr, 'q'},
      {"verbose", no_argument, nullptr, 'v'},
      TOOL_COMMON_OPTIONS,
      {},
  };
  std::string out;
  bool list = false, json = false, force = false, quiet = false, verbose = false;
  std::vector<std::string> against, searchDirs;
  OptionScanner scan(argc, argv, "ho:I:fqv", kOptions);
  for (int c; (c = scan.Next()) != -1;) {
    switch (c) {
      case 'h':
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        std::fputs(ToolExitStatusHelp(
                       {{TOOL_EXIT_FAILED, "(or a listed resource is damaged)"}})
                       .c_str(),
                   stdout);
        return TOOL_EXIT_OK;
      case TOOL_OPT_VERSION:
        return PrintVersion(kTool);
      case kOptList:
        list = true;
        break;
      case kOptJson:
        json = true;
        break;
      case kOptAgainst:
        against.push_back(scan.Value());
        break;
      case 'f':
        force = true;
        break;
      case 'q':
        quiet = true;
        break;
      case 'v':
        verbose = true;
        break;
      case 'o':
        if (!out.empty()) return UsageError(kTool, "-o given twice");
        out = scan.Value();
        break;
      case 'I':
        searchDirs.push_back(scan.Value());
        break;
      default:
        return UsageError(kTool, scan.Problem());
    }
  }
  const std::vector<const char*> operands = scan.Operands();
  std::vector<const char*> names = operands;
  if (!out.empty()) names.push_back(out.c_str());
  for (const std::string& dir : searchDirs) names.push_back(dir.c_str());
  for (const std::string& dir : against) names.push_back(dir.c_str());
  if (!NamesAreFiles(kTool, names)) return TOOL_EXIT_USAGE;
  if (list) {
    if (operands.size() != 1 || !out.empty() || !searchDirs.empty() || force)
      return UsageError(kTool,
                        "--list takes one EXE and only --json and --against");
    LevelFolders levels;
    std::string why;
    for (const std::string& argument : against)
      if (!TakeAgainst(argument, &levels, &why)) return Fail(why);
    return List(operands[0], json, levels);
  }
  if (json || !against.empty())
    return UsageError(kTool, "--json and --against go with --list");
  if (operands.size() != 2) return UsageError(kTool, "");
  if (force && out.empty())
    return UsageError(kTool, "-f goes with -o: binding in place replaces EXE anyway");
  Output output;
  output.given = out.empty() ? operands[1] : out;
  output.inPlace = out.empty();
  output.force = force;
  output.path = output.given;
  if (output.inPlace) {
    // In place: through a symbolic link, the file it names is replaced.
    char* real = realpath(operands[1], nullptr);
    if (real != nullptr) output.path = real;
    std::free(real);
  }
  return Bind(operands[0], searchDirs, operands[1], output, verbose && !quiet);
}
