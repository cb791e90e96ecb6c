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
#include "tvx/builder.h"
#include "tvx/format.h"
#include "tvx/tvx.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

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
    "  --block-size N     bytes per block, 1 to 256, or auto: the size that\n"
    "                     makes the smallest patch (default auto)\n"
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

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "tvx: %s\n", problem);
  std::fputs(kUsage, stderr);
  std::fputs("Try 'tvx --help' for more information.\n", stderr);
  return kExitUsage;
}

// The command line after the command word: options with their values, and
// the operands in order.
struct CommandLine {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<const char*> operands;
  bool help = false;  // -h or --help among the options
};

// Splits args into options and operands. valued: the options that take a
// value; flags: those that take none. Returns false with *problem set for
// an unknown option or a missing value.
bool Split(int argc, char** argv, const std::vector<std::string>& valued,
           const std::vector<std::string>& flags, CommandLine* line,
           std::string* problem) {
  bool optionsEnd = false;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      line->operands.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      line->help = true;
      continue;
    }
    std::string name = arg, value;
    size_t eq = arg.find('=');
    bool inlineValue = arg.compare(0, 2, "--") == 0 && eq != std::string::npos;
    if (inlineValue) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    bool takesValue = false, known = false;
    for (const auto& v : valued)
      if (name == v) known = takesValue = true;
    for (const auto& f : flags)
      if (name == f) known = true;
    if (!known) {
      *problem = "unknown option '" + arg + "'";
      return false;
    }
    if (inlineValue && !takesValue) {
      *problem = "option '" + name + "' takes no value";
      return false;
    }
    if (takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        *problem = "option '" + name + "' needs a value";
        return false;
      }
      value = argv[++i];
    }
    line->options.emplace_back(name, value);
  }
  return true;
}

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
  CommandLine line;
  std::string problem;
  if (!Split(argc, argv,
             {"--block-size", "--password", "--author", "--comment",
              "--old-name", "--new-name", "--time"},
             {"-v", "--verbose"}, &line, &problem))
    return Usage(problem.c_str());
  if (line.help) return Help();
  if (line.operands.size() != 3)
    return Usage("diff needs OLD, NEW and PATCH");

  TvxBuildOptions options;
  options.chooseBlockSize = true;
  bool verbose = false;
  for (const auto& [name, value] : line.options) {
    unsigned long number = 0;
    if (name == "--block-size") {
      options.chooseBlockSize = value == "auto";
      if (!options.chooseBlockSize &&
          !ParseNumber(value, 1, TVX_MAX_BLOCK_SIZE, &number))
        return Usage("--block-size must be auto or a number from 1 to 256");
      options.blockSize = unsigned(number);
    } else if (name == "--time") {
      if (!ParseNumber(value, 0, 0xFFFFFFFFul, &number))
        return Usage("--time must be a number of seconds from 0 to "
                     "4294967295");
      options.newWriteTime = uint32_t(number);
      options.newAccessTime = uint32_t(number);
    } else if (name == "--password") {
      options.password = value;
    } else if (name == "--author") {
      options.author = value;
    } else if (name == "--comment") {
      options.comment = value;
    } else if (name == "--old-name") {
      options.oldName = value;
    } else if (name == "--new-name") {
      options.newName = value;
    } else {
      verbose = true;
    }
  }

  if (std::strlen(options.password.c_str()) > 127)
    std::fprintf(stderr,
                 "tvx: note: only the first 127 characters of the password "
                 "count\n");

  TvxBuildStats stats;
  std::string error;
  if (!TvxBuildFile(line.operands[0], line.operands[1], line.operands[2],
                    options, &stats, &error)) {
    std::fprintf(stderr, "tvx: %s\n", error.c_str());
    return kExitFailed;
  }
  if (stats.oldSize > TVX_JUMP_REACH)
    std::fprintf(stderr,
                 "tvx: warning: %s is larger than 16 MiB; jumps reach only "
                 "its first 16 MiB, so after a deletion beyond that NEW cannot "
                 "line up with OLD again and the patch may be large\n",
                 line.operands[0]);
  if (verbose)
    std::printf(
        "%s: %llu bytes; %lu blocks of %u bytes: %lu copied, %lu merged, "
        "%lu after a jump, %lu literal; control %lu bytes, literal data %lu "
        "bytes\n",
        line.operands[2], static_cast<unsigned long long>(stats.patchSize),
        static_cast<unsigned long>(stats.blockCount), stats.blockSize,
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
  CommandLine line;
  std::string problem;
  if (!Split(argc, argv, {"--password"}, {}, &line, &problem))
    return Usage(problem.c_str());
  if (line.help) return Help();
  if (line.operands.size() != 3)
    return Usage("apply needs PATCH, OLD and NEW");
  for (const auto& option : line.options)
    TVX_SetPassword(option.second.c_str());

  const char* patch = line.operands[0];
  const char* oldPath = line.operands[1];
  const char* newPath = line.operands[2];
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
  CommandLine line;
  std::string problem;
  if (!Split(argc, argv, {}, {}, &line, &problem))
    return Usage(problem.c_str());
  if (line.help) return Help();
  if (line.operands.size() != 1) return Usage("info needs one PATCH");
  const char* path = line.operands[0];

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
  if (argc < 2) return Usage(nullptr);
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help")
    return Help();
  if (command == "diff") return Diff(argc - 2, argv + 2);
  if (command == "apply") return Apply(argc - 2, argv + 2);
  if (command == "info") return Info(argc - 2, argv + 2);
  return Usage(("unknown command '" + command + "'").c_str());
}
