// rcbind: binds resources into a built executable, as the resource compiler
// does on OS/2, and lists what an executable carries.
//
//   rcbind [-I DIR]... DESCRIPTION EXE [-o OUT]
//   rcbind --list EXE
//
// DESCRIPTION is read as tools/rc_description.h says; a file it names is
// looked for beside it, then in each DIR. The resources are appended to EXE
// (in place) or to a copy of it written as OUT, leaving EXE as it was.
// Resources that EXE already carries are replaced. The layout is in
// os/resource_format.h.
//
// Exit status: 0 bound (or listed, every resource sound), 1 a description,
// file or executable error (or a damaged resource listed), 2 a wrong
// command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/binding.h"
#include "tools/command_line.h"
#include "tools/rc_description.h"
#include "tvx/format.h"

namespace {

const char kUsage[] =
    "usage: rcbind [-I DIR]... DESCRIPTION EXE [-o OUT]\n"
    "       rcbind --list EXE\n"
    "       rcbind --help | --version\n";

const ToolInfo kTool = {"rcbind", kUsage};

const char kHelp[] =
    "\n"
    "Binds the resources that DESCRIPTION lists into the executable EXE, or\n"
    "into a new file OUT leaving EXE unchanged. A line of DESCRIPTION:\n"
    "  RESOURCE type id file\n"
    "where file is taken relative to DESCRIPTION's folder.\n"
    "\n"
    "Options:\n"
    "  -o OUT          write the bound executable to OUT\n"
    "  -I DIR          look for the files of DESCRIPTION in DIR too, after\n"
    "                  DESCRIPTION's own folder (may be repeated)\n"
    "  --list          list the resources EXE carries: type, id, size, whether\n"
    "                  its checksum holds, and the files of a TVX patch\n"
    "  -h, --help      print this help\n"
    "  --version       print the version\n"
    "\n"
    "Options may come before, between or after the files; -- ends them.\n"
    "The files must be regular files; '-' is not taken for a file.\n"
    "Exit status: 0 done, 1 failed (or a listed resource is damaged),\n"
    "2 wrong command line.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "rcbind: %s\n", message.c_str());
  return TOOL_EXIT_FAILED;
}

// Write bytes to path through a temporary file in the same folder, so that
// path is either the old file or the complete new one; mode is kept.
bool WriteReplacing(const std::string& path, const Bytes& bytes, mode_t mode,
                    std::string* error) {
  std::string temp = path + ".rcbindXXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *error = "cannot create a file beside '" + path + "': " + std::strerror(errno);
    return false;
  }
  // The first failure's reason is the one told.
  int failure = fchmod(fd, mode) == 0 ? 0 : errno;
  size_t done = 0;
  while (failure == 0 && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure = n < 0 ? errno : EIO;
    else done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 && failure == 0) failure = errno;
  if (close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && std::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
  if (failure == 0) return true;
  *error = "cannot write '" + path + "': " + std::strerror(failure);
  unlink(temp.c_str());
  return false;
}

int Bind(const std::string& description, const std::vector<std::string>& searchDirs,
         const std::string& exePath, const std::string& outPath) {
  std::string error;
  std::vector<ResourceLine> lines;
  if (!ParseDescription(description, searchDirs, &lines, &error))
    return Fail(error);
  Bytes exe;
  if (!ReadRegularFile(exePath, &exe, &error)) return Fail(error);
  struct stat st;  // the output gets EXE's permissions
  if (stat(exePath.c_str(), &st) != 0)
    return Fail("cannot open '" + exePath + "': " + std::strerror(errno));
  size_t anchor = 0;
  if (!StripBinding(&exe, &anchor, &error))
    return Fail("'" + exePath + "' " + error);
  std::vector<ResourceData> resources(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    resources[i].type = lines[i].type;
    resources[i].id = lines[i].id;
    if (!ReadRegularFile(lines[i].path, &resources[i].data, &error))
      return Fail(description + ":" + std::to_string(lines[i].line) + ": " + error);
  }
  AppendBinding(resources, anchor, &exe);
  if (!WriteReplacing(outPath, exe, st.st_mode & 07777, &error)) return Fail(error);
  return TOOL_EXIT_OK;
}

// A name from a patch header as it can be shown: bytes outside printable
// ASCII become '?'.
std::string Printable(const unsigned char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i)
    out += text[i] >= 0x20 && text[i] < 0x7F ? char(text[i]) : '?';
  return out;
}

// What a listing says about a resource's bytes: the OLD and NEW files of a
// TVX patch, or nothing.
std::string DescribeContent(const unsigned char* data, uint64_t size) {
  if (size < TVX_HEADER_SIZE ||
      std::memcmp(data + TVX_OFS_MAGIC, "TVX\0" "1.50\0", 9) != 0)
    return "";
  TvxHeader h;
  TvxHeaderDecode(data, &h);
  const uint64_t oldAt = TVX_HEADER_SIZE + h.authorLength;
  const uint64_t newAt = oldAt + h.oldNameLength;
  if (newAt + h.newNameLength > size) return "TVX patch, cut short in its names";
  char crcs[2][9];
  std::snprintf(crcs[0], sizeof crcs[0], "%08lX", static_cast<unsigned long>(h.oldCrc));
  std::snprintf(crcs[1], sizeof crcs[1], "%08lX", static_cast<unsigned long>(h.newCrc));
  return "TVX patch: OLD " + Printable(data + oldAt, h.oldNameLength) +
         " CRC-32 " + crcs[0] + "; NEW " + Printable(data + newAt, h.newNameLength) +
         " " + std::to_string(h.newSize) + " bytes CRC-32 " + crcs[1];
}

int List(const std::string& exePath) {
  std::string error;
  Bytes exe;
  if (!ReadRegularFile(exePath, &exe, &error)) return Fail(error);
  std::vector<BoundResource> entries;
  switch (ReadBinding(exe, &entries)) {
    case BindingState::kNoAnchor:
      return Fail("'" + exePath +
                  "' has no resource anchor (is it linked with the os2host "
                  "resource calls?)");
    case BindingState::kUnbound:
      std::printf("'%s' carries no resources\n", exePath.c_str());
      return TOOL_EXIT_OK;
    case BindingState::kDamaged:
      return Fail("'" + exePath +
                  "' carries a damaged resource binding: which resources it "
                  "holds cannot be told");
    case BindingState::kBound:
      break;
  }
  std::printf("%6s %10s %10s  %-8s %s\n", "type", "id", "size", "checksum",
              "content");
  int damaged = 0;
  for (const BoundResource& r : entries) {
    char columns[64];
    std::snprintf(columns, sizeof columns, "%6lu %10lu %10llu  %s",
                  static_cast<unsigned long>(r.type), static_cast<unsigned long>(r.id),
                  static_cast<unsigned long long>(r.size), r.sound ? "good" : "damaged");
    std::string line = columns;
    // The bytes of a damaged resource are not to be trusted for a content.
    const std::string content =
        r.sound ? DescribeContent(exe.data() + r.offset, r.size) : "";
    if (!content.empty()) line += std::string(9 - std::strlen("good"), ' ') + content;
    std::printf("%s\n", line.c_str());
    if (!r.sound) ++damaged;
  }
  if (damaged > 0)
    return Fail("'" + exePath + "': " + std::to_string(damaged) + " of " +
                std::to_string(entries.size()) + " resources damaged");
  return TOOL_EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kOptList = TOOL_OPT_VERSION + 1 };
  static const option kOptions[] = {
      {"list", no_argument, nullptr, kOptList},
      TOOL_COMMON_OPTIONS,
      {},
  };
  std::string out;
  bool list = false;
  std::vector<std::string> searchDirs;
  OptionScanner scan(argc, argv, "ho:I:", kOptions);
  for (int c; (c = scan.Next()) != -1;) {
    switch (c) {
      case 'h':
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return TOOL_EXIT_OK;
      case TOOL_OPT_VERSION:
        return PrintVersion(kTool);
      case kOptList:
        list = true;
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
  if (!NamesAreFiles(kTool, names)) return TOOL_EXIT_USAGE;
  if (list) {
    if (operands.size() != 1 || !out.empty() || !searchDirs.empty())
      return UsageError(kTool, "--list takes one EXE and no other option");
    return List(operands[0]);
  }
  if (operands.size() != 2) return UsageError(kTool, "");
  if (out.empty()) {
    // In place: through a symbolic link, the file it names is replaced.
    char* real = realpath(operands[1], nullptr);
    out = real != nullptr ? real : operands[1];
    std::free(real);
  }
  return Bind(operands[0], searchDirs, operands[1], out);
}
