// tvx: builds, applies and describes TVX 1.50 patches.
//
//   tvx diff [OPTIONS] OLD NEW PATCH   build PATCH that turns OLD into NEW
//   tvx apply [--password TEXT] PATCH OLD NEW
//   tvx info PATCH
//
// Exit status: 0 when the patch or NEW was built (or NEW was already in
// place), 1 when a file could not be used or the engine refused, 2 for a
// wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "os/os2.h"
#include "tools/command_line.h"
#include "tvx/builder.h"
#include "tvx/format.h"
#include "tvx/tvx.h"

namespace {

constexpr int kExitOk = TOOL_EXIT_OK;
constexpr int kExitFailed = TOOL_EXIT_FAILED;

const char kUsage[] =
    "usage: tvx diff [OPTIONS] OLD NEW PATCH\n"
    "       tvx apply [--password TEXT] PATCH OLD NEW\n"
    "       tvx info PATCH\n"
    "       tvx --help\n";

const char kHelp[] =
    "\n"
    "Builds, applies and describes TVX 1.50 delta patches.\n"
    "\n"
    "Commands:\n"
    "  diff    build PATCH, which turns the file OLD into the file NEW\n"
    "  apply   build NEW from OLD and PATCH (NEW must differ from OLD)\n"
    "  info    print the header of PATCH\n"
    "\n"
    "Options of diff:\n"
    "  --block-size N     bytes per block, 1 to 256 (default 4)\n"
    "  --password TEXT    protect the patch; only the first 127 characters "
    "count\n"
    "  --author TEXT      author string (at most 255 bytes)\n"
    "  --comment TEXT     comment string (at most 2047 bytes)\n"
    "  --old-name NAME    OLD name recorded in the patch (default: OLD's "
    "file name)\n"
    "  --new-name NAME    NEW name recorded in the patch (default: NEW's "
    "file name)\n"
    "  --time SECONDS     NEW's modification time to stamp, in seconds since\n"
    "                     1970-01-01 UTC (default: NEW's modification time)\n"
    "  -v, --verbose      print what the patch is made of\n"
    "Options of apply:\n"
    "  --password TEXT    the password of a protected patch\n"
    "\n"
    "Options may be given as --name VALUE or --name=VALUE; -- ends them.\n"
    "Exit status: 0 done (also when NEW was already patched), 1 failed,\n"
    "2 wrong command line.\n";

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(kHelp, stdout);
  return kExitOk;
}

const ToolInfo kTool = {"tvx", kUsage};

int Usage(const std::string& problem) { return UsageError(kTool, problem); }

// A whole decimal number from first to last, or false.
bool ParseNumber(const std::string& text, unsigned long first,
                 unsigned long last, unsigned long* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
  if (errno != 0 || v < first || v > last) return false;
  *value = v;
  return true;
}

int Diff(int argc, char** argv) {
  enum {
    kBlockSize = 0x200, kPassword, kAuthor, kComment, kOldName, kNewName,
    kTime
  };
  static const option kOptions[] = {
      {"block-size", required_argument, nullptr, kBlockSize},
      {"password", required_argument, nullptr, kPassword},
      {"author", required_argument, nullptr, kAuthor},
      {"comment", required_argument, nullptr, kComment},
      {"old-name", required_argument, nullptr, kOldName},
      {"new-name", required_argument, nullptr, kNewName},
      {"time", required_argument, nullptr, kTime},
      {"verbose", no_argument, nullptr, 'v'},
      TOOL_COMMON_OPTIONS,
      {}};
  TvxBuildOptions options;
  bool verbose = false;
  OptionScanner scan(argc, argv, "vh", kOptions);
  for (int c; (c = scan.Next()) != -1;) {
    const std::string value = scan.Value() ? scan.Value() : "";
    unsigned long number = 0;
    switch (c) {
      case kBlockSize:
        if (!ParseNumber(value, 1, TVX_MAX_BLOCK_SIZE, &number))
          return Usage("--block-size must be a number from 1 to 256");
        options.blockSize = unsigned(number);
        break;
      case kTime:
        if (!ParseNumber(value, 0, 0xFFFFFFFFul, &number))
          return Usage("--time must be a number of seconds from 0 to "
                       "4294967295");
        options.newWriteTime = uint32_t(number);
        options.newAccessTime = uint32_t(number);
        break;
      case kPassword: options.password = value; break;
      case kAuthor: options.author = value; break;
      case kComment: options.comment = value; break;
      case kOldName: options.oldName = value; break;
      case kNewName: options.newName = value; break;
      case 'v': verbose = true; break;
      case 'h': return Help();
      case TOOL_OPT_VERSION: return PrintVersion(kTool);
      default: return Usage(scan.Problem());
    }
  }
  const std::vector<const char*> files = scan.Operands();
  if (files.size() != 3) return Usage("diff needs OLD, NEW and PATCH");
  if (!NamesAreFiles(kTool, files)) return TOOL_EXIT_USAGE;

  if (std::strlen(options.password.c_str()) > 127)
    std::fprintf(stderr,
                 "tvx: note: only the first 127 characters of the password "
                 "count\n");

  TvxBuildStats stats;
  std::string error;
  if (!TvxBuildFile(files[0], files[1], files[2],
                    options, &stats, &error)) {
    std::fprintf(stderr, "tvx: %s\n", error.c_str());
    return kExitFailed;
  }
  if (verbose)
    std::printf(
        "%s: %llu bytes; %lu blocks: %lu copied, %lu merged, %lu after a "
        "jump, %lu literal; control %lu bytes, literal data %lu bytes\n",
        files[2], static_cast<unsigned long long>(stats.patchSize),
        static_cast<unsigned long>(stats.blockCount),
        static_cast<unsigned long>(stats.copyBlocks),
        static_cast<unsigned long>(stats.mergeBlocks),
        static_cast<unsigned long>(stats.seekBlocks),
        static_cast<unsigned long>(stats.literalBlocks),
        static_cast<unsigned long>(stats.controlLength),
        static_cast<unsigned long>(stats.literalLength));
  return kExitOk;
}

// The file that an engine refusal is about, for the message.
const char* RefusedFile(TvxError code, const char* patch, const char* oldPath,
                        const char* newPath) {
  switch (code) {
    case TVX_ERR_WRONG_OLD:
    case TVX_ERR_OPEN_OLD:
      return oldPath;
    case TVX_ERR_CREATE_NEW:
    case TVX_ERR_NEW_CORRUPT:
    case TVX_ERR_SAME_FILE:
      return newPath;
    default:
      return patch;
  }
}

// Reads the raw header and the file's size; false with errno's reason.
bool ReadRawHeader(const char* path, TvxHeader* header, long long* size,
                   std::string* error) {
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(OsFileOpen(path, "rb"),
                                                    std::fclose);
  unsigned char raw[TVX_HEADER_SIZE];
  if (!f || std::fread(raw, 1, sizeof raw, f.get()) != sizeof raw ||
      std::fseek(f.get(), 0, SEEK_END) != 0) {
    *error = errno ? std::strerror(errno) : "file ends inside its header";
    return false;
  }
  *size = std::ftell(f.get());
  TvxHeaderDecode(raw, header);
  return true;
}

// The exit status after the engine found NEW already patched. That is so
// when a file is at newPath; when none is, the patch's newCrc is 0, the
// checksum the engine gives a missing file, and NEW is empty: it is made
// here, stamped as the engine stamps.
int AlreadyPatched(const char* patch, const char* newPath) {
  FILESTATUS3 status;
  if (DosQueryPathInfo(newPath, FIL_STANDARD, &status, sizeof status) ==
      NO_ERROR) {
    std::printf("%s\n", TVX_ErrorText(TVX_ERR_ALREADY_PATCHED));
    return kExitOk;
  }
  TvxHeader h;
  long long size = 0;
  std::string error;
  if (!ReadRawHeader(patch, &h, &size, &error)) {
    std::fprintf(stderr, "tvx: %s: %s\n", patch, error.c_str());
    return kExitFailed;
  }
  if (h.newSize != 0) {
    // A NEW of some bytes whose CRC-32 is 0 cannot be told from no file.
    std::fprintf(stderr,
                 "tvx: %s: NEW has the checksum of a missing file and "
                 "cannot be built\n",
                 newPath);
    return kExitFailed;
  }
  std::FILE* f = OsFileOpen(newPath, "wb");
  if (!f || std::fclose(f) != 0) {
    std::fprintf(stderr, "tvx: %s: %s\n", newPath,
                 TVX_ErrorText(TVX_ERR_CREATE_NEW));
    return kExitFailed;
  }
  OsUtime(newPath, long(h.newAccessTime), long(h.newWriteTime));
  return kExitOk;
}

int Apply(int argc, char** argv) {
  enum { kPassword = 0x200 };
  static const option kOptions[] = {
      {"password", required_argument, nullptr, kPassword},
      TOOL_COMMON_OPTIONS,
      {}};
  OptionScanner scan(argc, argv, "h", kOptions);
  for (int c; (c = scan.Next()) != -1;) {
    switch (c) {
      case kPassword: TVX_SetPassword(scan.Value()); break;
      case 'h': return Help();
      case TOOL_OPT_VERSION: return PrintVersion(kTool);
      default: return Usage(scan.Problem());
    }
  }
  const std::vector<const char*> files = scan.Operands();
  if (files.size() != 3) return Usage("apply needs PATCH, OLD and NEW");
  if (!NamesAreFiles(kTool, files)) return TOOL_EXIT_USAGE;

  const char* patch = files[0];
  const char* oldPath = files[1];
  const char* newPath = files[2];
  TvxError result = TVX_Apply(patch, oldPath, newPath);
  if (result == TVX_OK) return kExitOk;
  if (result == TVX_ERR_ALREADY_PATCHED)
    return AlreadyPatched(patch, newPath);
  std::fprintf(stderr, "tvx: %s: %s\n",
               RefusedFile(result, patch, oldPath, newPath),
               TVX_ErrorText(result));
  return kExitFailed;
}

std::string TimeText(uint32_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[64];
  if (!gmtime_r(&t, &tm) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
    return std::to_string(seconds);
  return std::string(text) + " (" + std::to_string(seconds) + ")";
}

int Info(int argc, char** argv) {
  static const option kOptions[] = {TOOL_COMMON_OPTIONS, {}};
  OptionScanner scan(argc, argv, "h", kOptions);
  for (int c; (c = scan.Next()) != -1;) {
    switch (c) {
      case 'h': return Help();
      case TOOL_OPT_VERSION: return PrintVersion(kTool);
      default: return Usage(scan.Problem());
    }
  }
  const std::vector<const char*> files = scan.Operands();
  if (files.size() != 1) return Usage("info needs one PATCH");
  if (!NamesAreFiles(kTool, files)) return TOOL_EXIT_USAGE;
  const char* path = files[0];

  TvxHeadInfo info{};
  int16_t read = TVX_ReadHead(path, &info);
  if (read == TVX_HEAD_NO_FILE) {
    std::fprintf(stderr, "tvx: %s: %s\n", path,
                 TVX_ErrorText(TVX_ERR_OPEN_PATCH));
    return kExitFailed;
  }
  if (read == TVX_HEAD_BAD_MAGIC) {
    std::fprintf(stderr, "tvx: %s: %s\n", path,
                 TVX_ErrorText(TVX_ERR_BAD_PATCH));
    return kExitFailed;
  }
  if (read == TVX_HEAD_BAD_VERSION) {
    std::fprintf(stderr, "tvx: %s: %s (version %s)\n", path,
                 TVX_ErrorText(TVX_ERR_VERSION), info.version);
    return kExitFailed;
  }
  TvxHeader h;
  long long size = 0;
  std::string error;
  if (!ReadRawHeader(path, &h, &size, &error)) {
    std::fprintf(stderr, "tvx: %s: %s\n", path, error.c_str());
    return kExitFailed;
  }
  std::string builder(h.builderText, strnlen(h.builderText,
                                             sizeof h.builderText));
  std::printf("Patch:           %s\n", path);
  std::printf("Version:         %s\n", info.version);
  std::printf("Author:          %s\n", info.author);
  std::printf("OLD name:        %s\n", info.oldName);
  std::printf("NEW name:        %s\n", info.newName);
  std::printf("Comment:         %s\n", info.comment);
  std::printf("OLD CRC-32:      %08lX\n", static_cast<unsigned long>(info.oldCrc));
  std::printf("NEW CRC-32:      %08lX\n", static_cast<unsigned long>(h.newCrc));
  std::printf("NEW size:        %lu\n", static_cast<unsigned long>(h.newSize));
  std::printf("NEW write time:  %s\n", TimeText(h.newWriteTime).c_str());
  std::printf("NEW access time: %s\n", TimeText(h.newAccessTime).c_str());
  std::printf("Block size:      %u\n", unsigned(info.blockSize));
  std::printf("Block count:     %lu\n",
              static_cast<unsigned long>(info.blockCount));
  std::printf("Control length:  %lu\n",
              static_cast<unsigned long>(h.controlLength));
  std::printf("Data offset:     %lu\n",
              static_cast<unsigned long>(h.dataOffset));
  std::printf("Literal data:    %lld\n",
              size > h.dataOffset ? size - h.dataOffset : 0);
  std::printf("Patch size:      %lld\n", size);
  std::printf("Password:        %s\n", info.hasPassword ? "yes" : "no");
  std::printf("Builder:         %s\n", builder.c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("");
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help")
    return Help();
  if (command == "--version") return PrintVersion(kTool);
  // The command word stands where getopt expects the program's name.
  if (command == "diff") return Diff(argc - 1, argv + 1);
  if (command == "apply") return Apply(argc - 1, argv + 1);
  if (command == "info") return Info(argc - 1, argv + 1);
  return Usage("unknown command '" + command + "'");
}
