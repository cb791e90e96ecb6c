// What the subcommands of tvx share (see tvx_common.h).
#include "tools/tvx_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/os2.h"
#include "tools/patch_extent.h"
#include "tools/patch_proof.h"
#include "tvx/crc32.h"

namespace tvx_tool {

namespace {

const char kUsage[] =
    "usage: tvx diff [OPTIONS] OLD NEW PATCH\n"
    "       tvx apply [-f] [-q|-v] [--password TEXT] PATCH OLD NEW\n"
    "       tvx check [-q|-v] [--password TEXT] PATCH OLD\n"
    "       tvx info [--json] [--password TEXT] PATCH\n"
    "       tvx --help | --version | -V\n";

// Starts with an empty line because Help prints it straight after kUsage. The 32 MiB near its end
// is kProgressFrom further down; change the two together.
const char kHelp[] =
    "\n"
    "Builds, applies, checks and describes TVX 1.50 delta patches.\n"
    "\n"
    "Commands:\n"
    "  diff    build PATCH, which turns the file OLD into the file NEW\n"
    "  apply   build NEW from OLD and PATCH (NEW must differ from OLD)\n"
    "  check   prove that PATCH rebuilds its NEW from OLD, writing nothing\n"
    "  info    print the header of PATCH; refuse a patch cut short\n"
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
    "                     1970-01-01 UTC, 0 to 2147483647 (default: NEW's\n"
    "                     modification time)\n"
    "Options of diff and apply:\n"
    "  -f, --force        replace an existing output (else it is refused)\n"
    "Options of diff, apply and check:\n"
    "  -q, --quiet        print nothing but errors (no warnings, no\n"
    "                     progress, no line of success)\n"
    "  -v, --verbose      print more of what was done (diff: what the patch\n"
    "                     is made of)\n"
    "Options of apply, check and info:\n"
    "  --password TEXT    the password of a protected patch\n"
    "Options of info:\n"
    "  --json             print the header as one JSON object\n"
    "Options of every command:\n"
    "  -h, --help         print this help\n"
    "  -V, --version      print the version\n"
    "\n"
    "diff and apply show a progress line on standard error for a file of\n"
    "32 MiB or more when standard error is a terminal.\n"
    "\n"
    "Options may be given as --name VALUE or --name=VALUE; -- ends them.\n"
    "A file name '-' is refused: tvx works on files only.\n";

}  // namespace

const ToolInfo kTool = {"tvx", kUsage};

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(kHelp, stdout);
  std::fputs(ToolExitStatusHelp(
                 {{TOOL_EXIT_OK, "(also when NEW was already patched)"}})
                 .c_str(),
             stdout);
  return TOOL_EXIT_OK;
}

int Usage(const std::string& problem) { return UsageError(kTool, problem); }

// Callers return its result directly, so the message and the exit status can't part. An empty
// reason drops the parentheses instead of printing an empty pair.
int Fail(const std::string& name, const std::string& text,
         const std::string& reason) {
  if (reason.empty())
    std::fprintf(stderr, "tvx: %s: %s\n", name.c_str(), text.c_str());
  else
    std::fprintf(stderr, "tvx: %s: %s (%s)\n", name.c_str(), text.c_str(),
                 reason.c_str());
  return TOOL_EXIT_FAILED;
}

// Prints the failure itself, so a caller that gets false only has to return its exit status and
// must not report again.
bool Usable(const NamedFile& file, const char* text, bool missingAllowed) {
  std::string reason = UnusableReason(file, missingAllowed);
  if (reason.empty()) return true;
  Fail(file.name, text, reason);
  return false;
}

// The size is signed because Apply passes -1 when it can't stat the file. For 90 bytes where 100
// are recorded: "NEW has 90 bytes, the patch records 100".
std::string SizeMismatch(long long size, uint32_t recorded) {
  return "NEW has " + std::to_string(size) + " bytes, the patch records " +
         std::to_string(recorded);
}

// False means that the command ends now with *exitStatus, which is not always a failure: help and
// version end here too. On true the status holds TOOL_EXIT_FAILED and is to be ignored. The count
// must be at least 2, since the first two operands are taken as PATCH and OLD.
bool ScanEngineCommand(int argc, char** argv, size_t count,
                       const char* wrongCount, bool takesForce,
                       EngineCommand* command, int* exitStatus) {
  // Lies above the range of a char, so it can't clash with a short option's letter in the switch.
  enum { kPassword = 0x200 };
  static const option kOptions[] = {
      {"password", required_argument, nullptr, kPassword},
      {"force", no_argument, nullptr, 'f'},
      {"quiet", no_argument, nullptr, 'q'},
      {"verbose", no_argument, nullptr, 'v'},
      TOOL_COMMON_OPTIONS,
      {}};
  OptionScanner scan(argc, argv, "fqvh", kOptions);
  std::vector<NamedFile>* files = &command->files;
  for (int c; (c = scan.Next()) != -1;) {
    switch (c) {
      case kPassword: command->password = scan.Value(); break;
      case 'f':
        // The option table is shared, so -f is recognised for check as well and has to be refused
        // here, with a text that says why.
        if (!takesForce) {
          *exitStatus = Usage("-f/--force is for commands that write a file");
          return false;
        }
        command->force = true;
        break;
      // The last of -q and -v on the command line wins, as each overwrites the same field.
      case 'q': command->verbosity = Verbosity::kQuiet; break;
      case 'v': command->verbosity = Verbosity::kVerbose; break;
      case 'h': *exitStatus = Help(); return false;
      case TOOL_OPT_VERSION: *exitStatus = PrintVersion(kTool); return false;
      default: *exitStatus = Usage(scan.Problem()); return false;
    }
  }
  const std::vector<const char*> names = scan.Operands();
  if (names.size() != count) {
    *exitStatus = Usage(wrongCount);
    return false;
  }
  if (!NamesAreFiles(kTool, names)) {
    *exitStatus = TOOL_EXIT_USAGE;
    return false;
  }
  for (const char* name : names) files->push_back(LookUpFile(name));
  *exitStatus = TOOL_EXIT_FAILED;
  // PATCH is judged before OLD, and && stops at the first failure, so one message is printed. A
  // missing file passes here and is reported when it is opened. A third operand, NEW, is left to
  // Apply.
  return Usable((*files)[0], TVX_ErrorText(TVX_ERR_OPEN_PATCH), true) &&
         Usable((*files)[1], TVX_ErrorText(TVX_ERR_OPEN_OLD), true);
}

// On failure the message has been printed. On success opened->file stays open for reading the
// blocks; the input made here serves the opening alone, and callers wrap the file in one of their
// own.
bool OpenPatchFile(const char* path, const std::string& password,
                   OpenedPatch* opened) {
  // Cleared so that an open that fails without setting errno doesn't report an older error.
  errno = 0;
  opened->file = TvxOpenUnbuffered(path, "rb");
  if (!opened->file) {
    // Saved first, because the calls that build the message may change errno.
    const int error = errno;
    Fail(path, TVX_ErrorText(TVX_ERR_OPEN_PATCH), SystemReason(error));
    return false;
  }
  TvxFileInput input(opened->file.get(), 0);
  TvxError result = TvxOpenPatch(input, password.c_str(), &opened->patch);
  // A wrong password that was given falls through to FailRebuild and gets the engine's text; the
  // advice to give --password is for when there was none.
  if (result == TVX_OK) return true;
  // A read the system refused is the reason, beside the engine's text.
  if (input.error() != 0)
    Fail(path, TVX_ErrorText(result), SystemReason(input.error()));
  else if (result == TVX_ERR_PASSWORD && password.empty())
    Fail(path, "this patch is password-protected: give --password");
  else
    FailRebuild(path, *opened, result);
  return false;
}

int FailRebuild(const char* path, const OpenedPatch& patch, TvxError result) {
  std::string detail;
  if (result == TVX_ERR_BAD_PATCH || result == TVX_ERR_NEW_CORRUPT) {
    // A refusal at the opening leaves the key unknown.
    const int key = result == TVX_ERR_NEW_CORRUPT ? patch.patch.key : -1;
    // An empty detail means that no shortfall was found or that none could be measured; the result
    // then stays as it was.
    detail = CutShortDetail(path, patch.patch.header, key);
  }
  // A patch cut short is an invalid patch, whatever the rebuild made of it.
  if (!detail.empty()) result = TVX_ERR_BAD_PATCH;
  return Fail(path, TVX_ErrorText(result), detail);
}

// For a rebuild already known to have made a wrong NEW: when the sizes agree, the checksums are
// reported as different without being compared. A patch cut short comes first, since it explains
// both.
int FailBlocks(const char* path, const OpenedPatch& patch,
               const TvxRebuilt& rebuilt) {
  const TvxHeader& h = patch.patch.header;
  const std::string cut = CutShortDetail(path, h, patch.patch.key);
  if (!cut.empty()) return Fail(path, TVX_ErrorText(TVX_ERR_BAD_PATCH), cut);
  std::string reason;
  if (rebuilt.size != h.newSize) {
    reason = SizeMismatch((long long)rebuilt.size, h.newSize);
  } else {
    // Two checksums of eight digits make 59 characters and the terminator, so 80 is enough.
    char text[80];
    std::snprintf(text, sizeof text,
                  "its blocks make CRC-32 %08lX, the patch records %08lX",
                  static_cast<unsigned long>(rebuilt.crc),
                  static_cast<unsigned long>(h.newCrc));
    reason = text;
  }
  return Fail(path, TVX_ErrorText(TVX_ERR_NEW_CORRUPT), reason);
}

bool HostLetsWrite(const NamedFile& output, std::string* reason) {
  if (!output.exists) return true;
  errno = 0;
  // Mode "r+b" asks for write access without emptying or creating the file; "wb" would destroy the
  // output that must survive a failed run.
  std::FILE* probe = OsFileOpen(output.name, "r+b");
  if (probe == nullptr) {
    *reason = SystemReason(errno ? errno : EACCES);
    return false;
  }
  std::fclose(probe);
  return true;
}

// The text promises that nothing was written, so call it before any output is created.
int RefuseExisting(const NamedFile& output) {
  return Fail(output.name,
              "exists; give -f/--force to replace it (nothing was written)");
}

std::string CutShortDetail(const char* path, const TvxHeader& h, int key) {
  // FailRebuild also passes headers of patches refused at the opening, so the block size is
  // checked before anything is measured by it.
  if (h.blockSize == 0 || h.blockSize > TVX_MAX_BLOCK_SIZE) return "";
  // A stream of its own leaves the position of the caller's open patch alone.
  TvxFile f = TvxOpenUnbuffered(path, "rb");
  if (!f) return "";
  PatchExtent extent;
  std::string error;
  if (!MeasurePatch(f.get(), h, key, &extent, &error)) return "";
  return extent.shortfall;
}

namespace {
// Files smaller than this are done before a progress line would be read.
constexpr uint64_t kProgressFrom = 32ull << 20;
}  // namespace

// The total is in the units Advance counts (blocks, for Apply), while bytes only decides whether
// the file is large enough. A total of 0 hides the line, which keeps Advance from dividing by
// zero.
ProgressLine::ProgressLine(const std::string& name, uint64_t total,
                           uint64_t bytes, Verbosity verbosity)
    : name_(name),
      total_(total),
      shown_(verbosity != Verbosity::kQuiet && bytes >= kProgressFrom &&
             total > 0 && isatty(STDERR_FILENO)) {}

void ProgressLine::Advance(uint64_t done) {
  if (!shown_) return;
  // Multiplied before dividing, or the integer division would give 0 until the end: 12 of 1000
  // blocks is 1200 / 1000 = 1 percent.
  const int percent = int(done * 100 / total_);
  if (percent == percent_) return;
  percent_ = percent;
  // The carriage return and the fixed width of the number let each print cover the one before.
  std::fprintf(stderr, "\rtvx: %s: %3d%%", EscapedText(name_).c_str(), percent);
}

// The newline lets an error message that follows start on a line of its own. Clearing shown_ makes
// later calls do nothing.
void ProgressLine::Done() {
  if (!shown_) return;
  std::fprintf(stderr, "\rtvx: %s: 100%%\n", EscapedText(name_).c_str());
  shown_ = false;
}

// The host layer's lookup result goes before the open error; an empty string means that neither
// failed, which FailOld relies on.
std::string OldReason(const TvxOldFile& old) {
  if (old.lookUpResult != NO_ERROR) return ResultReason(old.lookUpResult);
  return old.openError != 0 ? SystemReason(old.openError) : std::string();
}

int FailOld(const char* path, const OpenedPatch& patch, TvxError result,
            const TvxOldFile& old) {
  std::string reason = OldReason(old);
  if (result == TVX_ERR_WRONG_OLD && reason.empty()) {
    // OLD was read whole and carries another checksum than the patch's OLD.
    TvxFile f = TvxOpenUnbuffered(path, "rb");
    // Size and checksum are taken from the same open stream, so both describe one file. If it
    // can't be opened or examined, the engine's text stands without a reason.
    struct stat st;
    if (f && fstat(fileno(f.get()), &st) == 0) {
      const uint32_t crc = Crc32Stream(0, f.get());
      if (MadeSwapped(patch.patch.header, crc, uint64_t(st.st_size)))
        reason = SwappedText(patch.patch.header, "the patch", "this file");
    }
  }
  return Fail(path, TVX_ErrorText(result), reason);
}

}  // namespace tvx_tool
