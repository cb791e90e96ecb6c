// tvx diff: builds the patch that turns OLD into NEW.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/staged_output.h"
#include "tools/tvx_common.h"
#include "tvx/builder.h"
#include "tvx/format.h"

namespace tvx_tool {

namespace {

// The latest write time the engine stamps: it leaves a time that is
// negative as a signed 32-bit count unstamped.
constexpr unsigned long kLastStampTime = INT32_MAX;

// A whole decimal number from first to last, or false.
bool ParseNumber(const std::string& text, unsigned long first,
                 unsigned long last, unsigned long* value) {
  // The empty text needs its own test, because the search finds no wrong character in it. Allowing
  // digits only shuts out the signs and leading spaces that strtoul accepts; "-1" would otherwise
  // wrap to a huge value.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // strtoul tells an overflow through errno and does not clear it on success, so an old error must
  // be wiped first.
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
  // On refusal *value is left as it was.
  if (errno != 0 || v < first || v > last) return false;
  *value = v;
  return true;
}

// OLD and NEW hold the same bytes (read afresh: the patch is already
// made, this only decides a warning).
bool SameContent(const NamedFile& a, const NamedFile& b) {
  // Settles most differing pairs without opening either file.
  if (a.st.st_size != b.st.st_size) return false;
  TvxFile fa = TvxOpenUnbuffered(a.name, "rb");
  TvxFile fb = TvxOpenUnbuffered(b.name, "rb");
  // A file that cannot be opened counts as different, which merely leaves out the warning.
  if (!fa || !fb) return false;
  // Static storage keeps 128 KiB off the stack, at the price that two calls must not run at the
  // same time.
  static char bufA[1 << 16], bufB[1 << 16];
  for (;;) {
    const size_t na = std::fread(bufA, 1, sizeof bufA, fa.get());
    const size_t nb = std::fread(bufB, 1, sizeof bufB, fb.get());
    // The counts are compared first, so memcmp looks only at bytes that both reads delivered.
    if (na != nb || std::memcmp(bufA, bufB, na) != 0) return false;
    if (na == 0) return true;
  }
}

// The builder's progress, on the progress line given as context.
void AdvanceLine(void* line, uint64_t done, uint64_t) {
  // The context must be the ProgressLine that Diff registered. The third argument is ignored
  // because the line holds its own total.
  static_cast<ProgressLine*>(line)->Advance(done);
}

}  // namespace

// Works in stages: scan the options, look up the files and refuse what cannot serve, settle the
// time to stamp, build into a staged file, commit it, then warn. The order matters: refusals come
// before the costly build, and a failed build returns before Commit, the step that puts the patch
// in its place.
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
      {"quiet", no_argument, nullptr, 'q'},
      {"force", no_argument, nullptr, 'f'},
      TOOL_COMMON_OPTIONS,
      {}};
  TvxBuildOptions options;
  options.builderText = std::string("Mendro tvx ") + ToolVersion();
  // Choosing the size is the default, so "--block-size auto" matters only to undo an earlier
  // number.
  options.chooseBlockSize = true;
  Verbosity verbosity = Verbosity::kNormal;
  bool force = false;
  OptionScanner scan(argc, argv, "vqfh", kOptions);
  for (int c; (c = scan.Next()) != -1;) {
    // Options without an argument may have a null value, from which a std::string must not be
    // built.
    const std::string value = scan.Value() ? scan.Value() : "";
    unsigned long number = 0;
    switch (c) {
      case kBlockSize:
        // With "auto" the parse is skipped and number stays 0, so blockSize is 0 and
        // chooseBlockSize is true. With "64" the flag is false and blockSize is 64. "0" and "257"
        // end in the usage error.
        options.chooseBlockSize = value == "auto";
        if (!options.chooseBlockSize &&
            !ParseNumber(value, 1, TVX_MAX_BLOCK_SIZE, &number))
          return Usage("--block-size must be auto or a number from 1 to 256");
        options.blockSize = unsigned(number);
        break;
      case kTime:
        if (!ParseNumber(value, 0, kLastStampTime, &number))
          return Usage("--time must be a number of seconds from 0 to " +
                       std::to_string(kLastStampTime) +
                       " (2038-01-19 03:14:07 UTC); the engine stamps no "
                       "other time");
        options.newWriteTime = uint32_t(number);
        // One time serves as both write and access time, as it does when the time comes from NEW
        // itself.
        options.newAccessTime = uint32_t(number);
        break;
      case kPassword: options.password = value; break;
      case kAuthor: options.author = value; break;
      case kComment: options.comment = value; break;
      case kOldName: options.oldName = value; break;
      case kNewName: options.newName = value; break;
      case 'v': verbosity = Verbosity::kVerbose; break;
      case 'q': verbosity = Verbosity::kQuiet; break;
      case 'f': force = true; break;
      case 'h': return Help();
      case TOOL_OPT_VERSION: return PrintVersion(kTool);
      default: return Usage(scan.Problem());
    }
  }
  const std::vector<const char*> names = scan.Operands();
  // PATCH comes last here, whereas apply and check take it first.
  if (names.size() != 3) return Usage("diff needs OLD, NEW and PATCH");
  if (!NamesAreFiles(kTool, names)) return TOOL_EXIT_USAGE;

  const NamedFile oldFile = LookUpFile(names[0]);
  const NamedFile newFile = LookUpFile(names[1]);
  const NamedFile patch = LookUpFile(names[2]);
  // Both inputs must exist, unlike PATCH below, which may be missing because it is about to be
  // made.
  for (const NamedFile* input : {&oldFile, &newFile}) {
    std::string reason = UnusableReason(*input, false);
    if (!reason.empty()) return Fail(input->name, reason);
  }
  std::string reason = UnusableReason(patch, true);
  if (!reason.empty()) return Fail(patch.name, reason);
  // Tested before the refusal of an existing output, so that -f cannot turn an input into the
  // output and the message names the real conflict.
  if (SameFile(patch, oldFile))
    return Fail(patch.name, "OLD and PATCH can't be the same file!");
  if (SameFile(patch, newFile))
    return Fail(patch.name, "NEW and PATCH can't be the same file!");
  if (patch.exists && !force) return RefuseExisting(patch);
  const bool warn = verbosity != Verbosity::kQuiet;

  if (!options.newWriteTime) {
    const time_t mtime = newFile.st.st_mtime;
    // One second past the limit, 2147483648, is refused here. The check also makes the narrowing
    // to uint32_t below lossless.
    if (mtime < 0 || static_cast<unsigned long long>(mtime) > kLastStampTime)
      return Fail(newFile.name,
                  "its modification time (" + std::to_string(mtime) +
                      ") is outside what the engine stamps (0 to " +
                      std::to_string(kLastStampTime) + "); give --time");
    options.newWriteTime = uint32_t(mtime);
    options.newAccessTime = uint32_t(mtime);
  }

  // A password of 127 characters passes silently and one of 128 brings the note; the run goes on
  // either way.
  if (warn && std::strlen(options.password.c_str()) > 127)
    std::fprintf(stderr,
                 "tvx: note: only the first 127 characters of the password "
                 "count\n");

  StagedOutput out("tvx");
  // Create runs only if the probe succeeded, and whichever step fails has filled in the reason.
  if (!HostLetsWrite(patch, &reason) || !out.Create(patch, &reason))
    return Fail(patch.name, reason);
  // The work is counted in bytes of NEW, so its size serves both as the total and as the test for
  // showing a line; Apply counts blocks instead.
  ProgressLine line(newFile.name, uint64_t(newFile.st.st_size),
                    uint64_t(newFile.st.st_size), verbosity);
  // The builder gets a bare pointer to the local line, which therefore has to outlive the call to
  // TvxBuildFile. When no line is shown, no callback is set.
  if (line.shown()) {
    options.progress.callback = AdvanceLine;
    options.progress.context = &line;
    line.Advance(0);  // while the block size is chosen
  }
  TvxBuildStats stats;
  std::string error;
  const bool built = TvxBuildFile(oldFile.name, newFile.name,
                                  out.path().c_str(), options, &stats, &error);
  // Ends the line before any error or warning is printed, whether or not the build succeeded.
  line.Done();
  if (!built) {
    // The builder names the file it wrote: the temporary one.
    if (error.compare(0, out.path().size(), out.path()) == 0)
      error = patch.name + error.substr(out.path().size());
    // Printed directly rather than through Fail, which would put a file name in front of the
    // builder's own text.
    std::fprintf(stderr, "tvx: %s\n", error.c_str());
    return TOOL_EXIT_FAILED;
  }
  // The warnings follow the commit, so they speak of a patch that is in place, and they do not
  // change the exit status.
  if (!out.Commit(&reason)) return Fail(patch.name, reason);
  // With -q the test of warn comes first and spares reading both files again. For identical files
  // the remark about the patch's size is left out.
  if (warn && SameContent(oldFile, newFile))
    std::fprintf(stderr,
                 "tvx: warning: %s and %s are identical; the patch changes "
                 "nothing\n",
                 oldFile.name, newFile.name);
  else if (warn && stats.patchSize > uint64_t(newFile.st.st_size))
    std::fprintf(stderr,
                 "tvx: warning: the patch (%llu bytes) is larger than %s "
                 "(%lld bytes); shipping NEW whole would be smaller\n",
                 static_cast<unsigned long long>(stats.patchSize),
                 newFile.name, static_cast<long long>(newFile.st.st_size));
  // Independent of the two warnings above, so it may follow either of them.
  if (warn && stats.oldSize > TVX_JUMP_REACH)
    std::fprintf(stderr,
                 "tvx: warning: %s is larger than 16 MiB; jumps reach only "
                 "its first 16 MiB, so after a deletion beyond that NEW cannot "
                 "line up with OLD again and the patch may be large\n",
                 oldFile.name);
  // The summary goes to standard output, apart from the warnings on standard error.
  if (verbosity == Verbosity::kVerbose)
    std::printf(
        "%s: %llu bytes; %lu blocks of %u bytes: %lu copied, %lu merged, "
        "%lu after a jump, %lu literal; control %lu bytes, literal data %lu "
        "bytes\n",
        patch.name, static_cast<unsigned long long>(stats.patchSize),
        static_cast<unsigned long>(stats.blockCount), stats.blockSize,
        static_cast<unsigned long>(stats.copyBlocks),
        static_cast<unsigned long>(stats.mergeBlocks),
        static_cast<unsigned long>(stats.seekBlocks),
        static_cast<unsigned long>(stats.literalBlocks),
        static_cast<unsigned long>(stats.controlLength),
        static_cast<unsigned long>(stats.literalLength));
  return TOOL_EXIT_OK;
}

}  // namespace tvx_tool
