// tvx: builds, applies, checks and describes TVX 1.50 patches.
//
//   tvx diff [OPTIONS] OLD NEW PATCH   build PATCH that turns OLD into NEW
//   tvx apply [--password TEXT] PATCH OLD NEW
//   tvx check [--password TEXT] PATCH OLD
//   tvx info [--json] [--password TEXT] PATCH
//
// Exit status: 0 when the patch or NEW was built (or NEW was already in
// place, or the check passed), 1 when a file could not be used or the
// engine refused, 2 for a wrong command line.
//
// Files: OLD, NEW and PATCH are regular files (or, for an output, none
// yet), named by host or OS/2 drive paths. An output is written beside its
// place and renamed over it only when complete and proven (see
// staged_output.h); no input is ever written.
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "os/os2.h"
#include "tools/command_line.h"
#include "tools/engine_host.h"
#include "tools/named_file.h"
#include "tools/patch_extent.h"
#include "tools/staged_output.h"
#include "tvx/builder.h"
#include "tvx/crc32.h"
#include "tvx/file_handle.h"
#include "tvx/format.h"
#include "tvx/tvx.h"

namespace {

// Printed by Help and also handed to UsageError through kTool, so a wrong command line and --help
// show the same synopsis. A new command or option has to be added here as well as in the option
// table of its function.
const char kUsage[] =
    "usage: tvx diff [OPTIONS] OLD NEW PATCH\n"
    "       tvx apply [--password TEXT] PATCH OLD NEW\n"
    "       tvx check [--password TEXT] PATCH OLD\n"
    "       tvx info [--json] [--password TEXT] PATCH\n"
    "       tvx --help | --version\n";

// Follows kUsage on standard output, hence the leading blank line. Some figures repeat limits that
// the code applies elsewhere: 256 is the block size bound given to ParseNumber, 127 is what
// ControlKey keeps of a password, and 2147483647 is kLastStampTime. Change such a pair together.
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
    "  -v, --verbose      print what the patch is made of\n"
    "Options of apply, check and info:\n"
    "  --password TEXT    the password of a protected patch\n"
    "Options of info:\n"
    "  --json             print the header as one JSON object\n"
    "\n"
    "Options may be given as --name VALUE or --name=VALUE; -- ends them.\n"
    "A file name '-' is refused: tvx works on files only.\n"
    "Exit status: 0 done (also when NEW was already patched), 1 failed,\n"
    "2 wrong command line.\n";

// Identifies the tool to the shared command-line helpers, which take it for usage errors, the
// version line and the check of operand names.
const ToolInfo kTool = {"tvx", kUsage};

// The latest write time the engine stamps: it leaves a time that is
// negative as a signed 32-bit count unstamped.
constexpr unsigned long kLastStampTime = INT32_MAX;

// A name that no file on the command line has: where tvx check has the
// engine write NEW (to memory).
const char kNewInMemory[] = "\x01NEW in memory";

// Requested help is a success: it goes to standard output and yields the exit status that callers
// return directly.
int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(kHelp, stdout);
  return TOOL_EXIT_OK;
}

// Returns the exit status as well as reporting, so a caller can leave with "return Usage(...)".
int Usage(const std::string& problem) { return UsageError(kTool, problem); }

// Print "tvx: NAME: TEXT (REASON)" (without the reason when there is none);
// returns TOOL_EXIT_FAILED.
int Fail(const std::string& name, const std::string& text,
         const std::string& reason = "") {
  // With name "a.tvx", text "cannot open" and reason "no access" the line reads "tvx: a.tvx:
  // cannot open (no access)". An empty reason drops the parentheses, so callers may pass on a
  // reason that was never filled in.
  if (reason.empty())
    std::fprintf(stderr, "tvx: %s: %s\n", name.c_str(), text.c_str());
  else
    std::fprintf(stderr, "tvx: %s: %s (%s)\n", name.c_str(), text.c_str(),
                 reason.c_str());
  return TOOL_EXIT_FAILED;
}

// A whole decimal number from first to last, or false.
bool ParseNumber(const std::string& text, unsigned long first,
                 unsigned long last, unsigned long* value) {
  // The digit test comes first because strtoul by itself accepts leading blanks and a sign, and
  // stops quietly at trailing text: "-1" would wrap to a huge value and "12x" would give 12.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // strtoul reports overflow through errno alone and does not clear it on success, so a stale
  // value would make a good number look out of range.
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
  // Both bounds are included: for 1 to 256, "256" passes while "0" and "257" fail. On failure
  // *value keeps what the caller put there.
  if (errno != 0 || v < first || v > last) return false;
  *value = v;
  return true;
}

// Looks up a command-line file and tells, under the engine's text for its
// role, why it cannot serve (see UnusableReason). False after the message.
bool Usable(const NamedFile& file, const char* text, bool missingAllowed) {
  // An empty string from UnusableReason means the file can serve. Otherwise the message is printed
  // here, and the caller just returns its failure status without reporting again.
  std::string reason = UnusableReason(file, missingAllowed);
  if (reason.empty()) return true;
  Fail(file.name, text, reason);
  return false;
}

// The raw header of a patch. False with *reason when the file cannot be
// opened or ends inside its header.
bool ReadRawHeader(const char* path, TvxHeader* header, std::string* reason) {
  // Cleared so that a failed open which sets no errno is told apart from one that does; the former
  // is then reported as ENOENT instead of an unrelated earlier error.
  errno = 0;
  TvxFile f(OsFileOpen(path, "rb"));
  unsigned char raw[TVX_HEADER_SIZE];
  if (!f) {
    *reason = SystemReason(errno ? errno : ENOENT);
    return false;
  }
  // A short count covers an empty file and a read error as well as a truncated one. The header is
  // decoded only from a full buffer, so on failure *header is left exactly as the caller
  // initialized it, which Apply and Check rely on.
  if (std::fread(raw, 1, sizeof raw, f.get()) != sizeof raw) {
    *reason = "the file ends inside its header";
    return false;
  }
  TvxHeaderDecode(raw, header);
  return true;
}

// Gives the two lengths in one wording for Apply and Check: 1000 bytes against a recorded 1200
// reads "NEW has 1000 bytes, the patch records 1200".
std::string SizeMismatch(long long size, uint32_t recorded) {
  return "NEW has " + std::to_string(size) + " bytes, the patch records " +
         std::to_string(recorded);
}

// --- diff -----------------------------------------------------------------

int Diff(int argc, char** argv) {
  // Numbering starts at 0x200 (512), above every single-character code, so a long option cannot be
  // mistaken for 'v' or 'h' in the switch below.
  enum {
    kBlockSize = 0x200, kPassword, kAuthor, kComment, kOldName, kNewName,
    kTime
  };
  // Each row maps a long option to the code that Next returns for it; verbose shares 'v' with its
  // short form. The empty last row ends the table, as getopt_long requires.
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
  options.builderText = std::string("Mendro tvx ") + ToolVersion();
  // Automatic choice is the default; a numeric --block-size turns it off.
  options.chooseBlockSize = true;
  bool verbose = false;
  OptionScanner scan(argc, argv, "vh", kOptions);
  for (int c; (c = scan.Next()) != -1;) {
    // An option without an argument has no value, and building a std::string from a null pointer
    // is undefined, so an empty string stands in.
    const std::string value = scan.Value() ? scan.Value() : "";
    unsigned long number = 0;
    switch (c) {
      case kBlockSize:
        // Assigned on each occurrence, so the last --block-size wins: "16" followed by "auto" goes
        // back to the automatic choice. For "auto" the number stays 0 and blockSize is set to 0
        // along with it.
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
        // One --time value sets both stamps, just as the default further down uses the
        // modification time for both.
        options.newWriteTime = uint32_t(number);
        options.newAccessTime = uint32_t(number);
        break;
      case kPassword: options.password = value; break;
      case kAuthor: options.author = value; break;
      case kComment: options.comment = value; break;
      case kOldName: options.oldName = value; break;
      case kNewName: options.newName = value; break;
      case 'v': verbose = true; break;
      // Leaves at once, so options after -h are not looked at and missing operands are not
      // complained about.
      case 'h': return Help();
      case TOOL_OPT_VERSION: return PrintVersion(kTool);
      default: return Usage(scan.Problem());
    }
  }
  // Taken after the loop, once all options have been consumed. The operands are positional: OLD,
  // NEW, PATCH here, but PATCH comes first in the other commands.
  const std::vector<const char*> names = scan.Operands();
  if (names.size() != 3) return Usage("diff needs OLD, NEW and PATCH");
  if (!NamesAreFiles(kTool, names)) return TOOL_EXIT_USAGE;

  // Each name is looked up once, and the checks below work on these records. They must outlive the
  // uses of their name pointers further down.
  const NamedFile oldFile = LookUpFile(names[0]);
  const NamedFile newFile = LookUpFile(names[1]);
  const NamedFile patch = LookUpFile(names[2]);
  // Both inputs must exist already, hence false for missingAllowed; PATCH, being the output, may
  // be missing.
  for (const NamedFile* input : {&oldFile, &newFile}) {
    std::string reason = UnusableReason(*input, false);
    if (!reason.empty()) return Fail(input->name, reason);
  }
  std::string reason = UnusableReason(patch, true);
  if (!reason.empty()) return Fail(patch.name, reason);
  // Commit renames the finished file over PATCH, so if PATCH were also an input that input would
  // be replaced by the patch. SameFile is asked instead of comparing the names, since two
  // spellings can lead to one file.
  if (SameFile(patch, oldFile))
    return Fail(patch.name, "OLD and PATCH can't be the same file!");
  if (SameFile(patch, newFile))
    return Fail(patch.name, "NEW and PATCH can't be the same file!");

  if (!options.newWriteTime) {
    // The limits are tested on the full time_t before the narrowing to 32 bits. A file dated 2040,
    // for instance, is past 2147483647 and is refused with a hint to give --time; narrowing first
    // could hide an out-of-range value.
    const time_t mtime = newFile.st.st_mtime;
    if (mtime < 0 || static_cast<unsigned long long>(mtime) > kLastStampTime)
      return Fail(newFile.name,
                  "its modification time (" + std::to_string(mtime) +
                      ") is outside what the engine stamps (0 to " +
                      std::to_string(kLastStampTime) + "); give --time");
    options.newWriteTime = uint32_t(mtime);
    options.newAccessTime = uint32_t(mtime);
  }

  // A long password is a note and not an error: the build goes on with it. The length is taken up
  // to the first null byte.
  if (std::strlen(options.password.c_str()) > 127)
    std::fprintf(stderr,
                 "tvx: note: only the first 127 characters of the password "
                 "count\n");

  StagedOutput out;
  // Creates and locks the temporary file before the builder starts, so a folder that cannot be
  // written or a second run on the same PATCH is reported before any building work.
  if (!out.Create(patch, &reason)) return Fail(patch.name, reason);
  TvxBuildStats stats;
  std::string error;
  // The builder writes to the temporary path, by name. A failure returns without Commit, and the
  // destructor of out then removes the partial file while an existing PATCH stays as it was.
  if (!TvxBuildFile(oldFile.name, newFile.name, out.path().c_str(), options,
                    &stats, &error)) {
    // The builder names the file it wrote: the temporary one.
    if (error.compare(0, out.path().size(), out.path()) == 0)
      error = patch.name + error.substr(out.path().size());
    // The builder's error already carries the file name it concerns, so it is printed as it is and
    // not through Fail, which would put another name in front.
    std::fprintf(stderr, "tvx: %s\n", error.c_str());
    return TOOL_EXIT_FAILED;
  }
  // Comes before the warning and the verbose report, so those lines describe a patch that is
  // already in place. If it fails, neither is printed.
  if (!out.Commit(&reason)) return Fail(patch.name, reason);
  // A warning only: the patch has been committed by now and the exit status stays 0.
  if (stats.oldSize > TVX_JUMP_REACH)
    std::fprintf(stderr,
                 "tvx: warning: %s is larger than 16 MiB; jumps reach only "
                 "its first 16 MiB, so after a deletion beyond that NEW cannot "
                 "line up with OLD again and the patch may be large\n",
                 oldFile.name);
  if (verbose)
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

// --- apply and check ------------------------------------------------------

// NEW of tvx apply: a temporary file beside NEW's place.
class TempNewStage : public NewFileStage {
 public:
  // Keeps both pointers without owning them, so the StagedOutput and the NamedFile must outlive
  // the stage. Apply declares them before it for that reason.
  TempNewStage(StagedOutput* out, const NamedFile* target)
      : out_(out), target_(target) {}

  // Create comes first: it sets the path that OpenCreated and Stamp use. Each of them opens or
  // changes the file by name, while out_ keeps its own descriptor and lock on the same file until
  // Apply commits.
  std::FILE* Create() override {
    if (!out_->Create(*target_, &createReason_)) {
      // The cause is held in createReason_, which Apply prefers to the host's reason, so no
      // leftover errno should pass for the cause.
      errno = 0;
      return nullptr;
    }
    // Reopening by name truncates the file but keeps the same inode, so Commit later flushes and
    // renames what was written here. Closing this stream does not drop the lock, because that
    // belongs to the open file description behind out_->fd(); a classic per-process record lock
    // would be lost.
    return std::fopen(out_->path().c_str(), "wb");
  }
  std::FILE* OpenCreated() override {
    return std::fopen(out_->path().c_str(), "rb");
  }
  // Takes the access time first, the order of the utimbuf fields. Stamping before Commit works
  // because changing owner or mode and renaming leave the modification time alone. Returns 0 on
  // success and -1 on failure, as utime does.
  int Stamp(long accessTime, long modificationTime) override {
    struct utimbuf times = {accessTime, modificationTime};
    return utime(out_->path().c_str(), &times);
  }
  // Why the temporary file could not be made, or "".
  const std::string& createReason() const { return createReason_; }

 private:
  StagedOutput* out_;
  const NamedFile* target_;
  std::string createReason_;
};

// NEW of tvx check: memory only.
class MemoryNewStage : public NewFileStage {
 public:
  // Both open calls go to the same MemoryFile, so what was written through the first can be read
  // back through the second with nothing put on disk.
  std::FILE* Create() override { return file_.Open("wb"); }
  std::FILE* OpenCreated() override { return file_.Open("rb"); }
  // There is no file to stamp, so this reports success with the same 0 that utime gives in
  // TempNewStage.
  int Stamp(long, long) override { return 0; }
  // Lets Check compare the length with the header, where Apply can use stat on its temporary file.
  long long Size() const { return file_.Size(); }

 private:
  MemoryFile file_;
};

// The file that an engine refusal is about.
const char* RefusedFile(TvxError code, const char* patch, const char* oldPath,
                        const char* newPath) {
  // Returns one of the pointers passed in, not a copy. Codes not listed are put down to the patch,
  // so a new error code about OLD or NEW needs its own case here. Check passes the patch for
  // newPath as well, since its NEW has no name a user would know.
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

// Options of apply and check: the password only.
bool ScanPasswordOnly(int argc, char** argv, std::vector<const char*>* names,
                      int* exitStatus) {
  // Starts above the character codes for the same reason as the enum in Diff.
  enum { kPassword = 0x200 };
  static const option kOptions[] = {
      {"password", required_argument, nullptr, kPassword},
      TOOL_COMMON_OPTIONS,
      {}};
  // No 'v' among the short options here: -v belongs to diff alone.
  OptionScanner scan(argc, argv, "h", kOptions);
  for (int c; (c = scan.Next()) != -1;) {
    switch (c) {
      // The password goes straight to the engine, so scanning has to be finished before TVX_Apply
      // runs. Info instead keeps its password and tests it itself in ControlKey.
      case kPassword: TVX_SetPassword(scan.Value()); break;
      // False means "stop now with *exitStatus", not necessarily an error: for help and version
      // the status comes from a request that was carried out.
      case 'h': *exitStatus = Help(); return false;
      case TOOL_OPT_VERSION: *exitStatus = PrintVersion(kTool); return false;
      default: *exitStatus = Usage(scan.Problem()); return false;
    }
  }
  *names = scan.Operands();
  return true;
}

// Checks the names, lets the engine build NEW into a temporary file through the stage, compares
// the length with the header and only then commits. A return before Commit leaves an existing NEW
// untouched, because the destructor of out discards the temporary file.
int Apply(int argc, char** argv) {
  std::vector<const char*> names;
  int status = 0;
  if (!ScanPasswordOnly(argc, argv, &names, &status)) return status;
  if (names.size() != 3) return Usage("apply needs PATCH, OLD and NEW");
  if (!NamesAreFiles(kTool, names)) return TOOL_EXIT_USAGE;

  const NamedFile patch = LookUpFile(names[0]);
  const NamedFile oldFile = LookUpFile(names[1]);
  const NamedFile newFile = LookUpFile(names[2]);
  // Missing inputs are the engine's to report, in its order.
  if (!Usable(patch, TVX_ErrorText(TVX_ERR_OPEN_PATCH), true) ||
      !Usable(oldFile, TVX_ErrorText(TVX_ERR_OPEN_OLD), true) ||
      !Usable(newFile, TVX_ErrorText(TVX_ERR_CREATE_NEW), true))
    return TOOL_EXIT_FAILED;
  // OLD must survive the run, and Commit would rename the result over it if the two were one file.
  // The same holds for PATCH in the next test.
  if (SameFile(newFile, oldFile))
    return Fail(newFile.name, TVX_ErrorText(TVX_ERR_SAME_FILE));
  if (SameFile(newFile, patch))
    return Fail(newFile.name, "NEW and PATCH can't be the same file!");

  // Zeroed first because a failed read leaves it untouched; the host is then given a checksum of 0
  // and not an indeterminate value.
  TvxHeader h{};
  std::string ignored;
  ReadRawHeader(patch.name, &h, &ignored);  // the engine reports a bad one

  StagedOutput out;
  TempNewStage stage(&out, &newFile);
  // Must stay alive while TVX_Apply runs: the engine call receives nothing but three names, and
  // the stage is reached through this object.
  EngineHost host(newFile.name, newFile.exists, h.newCrc, &stage);
  const TvxError result = TVX_Apply(patch.name, oldFile.name, newFile.name);

  std::string reason;
  switch (result) {
    case TVX_OK: {
      struct stat st;
      // A failed stat gives -1, which no recorded size equals, so it ends in the mismatch branch
      // and nothing is committed.
      long long size = stat(out.path().c_str(), &st) == 0 ? st.st_size : -1;
      if (size != h.newSize)
        return Fail(newFile.name, TVX_ErrorText(TVX_ERR_NEW_CORRUPT),
                    SizeMismatch(size, h.newSize));
      // The rename happens here, after the engine has succeeded and the length has matched. A
      // failure is reported under the engine's text for a NEW that cannot be created, with the
      // system's reason added.
      if (!out.Commit(&reason))
        return Fail(newFile.name, TVX_ErrorText(TVX_ERR_CREATE_NEW), reason);
      return TOOL_EXIT_OK;
    }
    case TVX_ERR_ALREADY_PATCHED:
      // A file is at NEW (a missing one is built): it must be the whole NEW.
      if (!newFile.exists) return Fail(newFile.name, TVX_ErrorText(result));
      // A matching CRC-32 does not prove equal content, so the length must agree too before the
      // file counts as patched. It is taken from the lookup made before the engine ran.
      if (newFile.st.st_size != h.newSize)
        return Fail(newFile.name, TVX_ErrorText(TVX_ERR_NEW_CORRUPT),
                    "it has NEW's checksum, but " +
                        SizeMismatch(newFile.st.st_size, h.newSize));
      // Nothing was committed, so the existing NEW keeps its content and times; the exit status is
      // 0 as for a fresh build.
      std::printf("%s\n", TVX_ErrorText(result));
      return TOOL_EXIT_OK;
    case TVX_ERR_CREATE_NEW:
      // Two layers can fail here: StagedOutput, which left its text in the stage, or a later step
      // that the host knows about. The stage's text wins when there is one.
      reason = stage.createReason().empty() ? host.Reason(newFile.name)
                                            : stage.createReason();
      break;
    default: {
      const char* about =
          RefusedFile(result, patch.name, oldFile.name, newFile.name);
      // The host is asked about the same file that the message below names, so reason and name
      // belong together.
      reason = host.Reason(about);
      break;
    }
  }
  return Fail(RefusedFile(result, patch.name, oldFile.name, newFile.name),
              TVX_ErrorText(result), reason);
}

// Runs the same engine call as Apply but with a memory stage, so the whole NEW is rebuilt and
// compared without a temporary file. Success prints nothing; the exit status is the answer.
int Check(int argc, char** argv) {
  std::vector<const char*> names;
  int status = 0;
  if (!ScanPasswordOnly(argc, argv, &names, &status)) return status;
  if (names.size() != 2) return Usage("check needs PATCH and OLD");
  if (!NamesAreFiles(kTool, names)) return TOOL_EXIT_USAGE;

  const NamedFile patch = LookUpFile(names[0]);
  const NamedFile oldFile = LookUpFile(names[1]);
  if (!Usable(patch, TVX_ErrorText(TVX_ERR_OPEN_PATCH), true) ||
      !Usable(oldFile, TVX_ErrorText(TVX_ERR_OPEN_OLD), true))
    return TOOL_EXIT_FAILED;

  TvxHeader h{};
  std::string ignored;
  ReadRawHeader(patch.name, &h, &ignored);  // the engine reports a bad one

  MemoryNewStage stage;
  // NEW is declared as not existing, so there is no earlier file to compare with. The name must be
  // the same constant that goes to TVX_Apply on the next line.
  EngineHost host(kNewInMemory, false, h.newCrc, &stage);
  const TvxError result = TVX_Apply(patch.name, oldFile.name, kNewInMemory);
  if (result == TVX_OK) {
    // The length is tested as in Apply, but a mismatch is reported against the patch because there
    // is no NEW on disk to name.
    if (stage.Size() != h.newSize)
      return Fail(patch.name, TVX_ErrorText(TVX_ERR_NEW_CORRUPT),
                  SizeMismatch(stage.Size(), h.newSize));
    return TOOL_EXIT_OK;
  }
  // NEW exists only in memory: its failures are the patch's.
  const char* about = RefusedFile(result, patch.name, oldFile.name, patch.name);
  // A host reason is added only for the three codes that concern opening PATCH or reading OLD. For
  // the others the engine's text stands alone.
  std::string reason =
      result == TVX_ERR_OPEN_PATCH || result == TVX_ERR_OPEN_OLD ||
              result == TVX_ERR_WRONG_OLD
          ? host.Reason(about)
          : std::string();
  // Reached for every result but TVX_OK, so any refusal by the engine ends with the failure
  // status.
  return Fail(about, TVX_ErrorText(result), reason);
}

// --- info -----------------------------------------------------------------

std::string TimeText(uint32_t seconds) {
  // Shown in UTC, so the output does not depend on the machine's time zone; 0 gives "1970-01-01
  // 00:00:00 UTC (0)". If the conversion fails, the bare number is returned.
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[64];
  if (!gmtime_r(&t, &tm) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
    return std::to_string(seconds);
  return std::string(text) + " (" + std::to_string(seconds) + ")";
}

// text as a JSON string. Bytes outside printable ASCII are written as
// \u00XX, each byte taken as the character of that number.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Holds the six characters of an escape and the terminating null.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(c));
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// Pads to eight digits, so a checksum of 1F prints as 0000001F and the text and JSON forms agree.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
  return text;
}

// Everything tvx info shows.
struct PatchFacts {
  // Borrowed from the NamedFile in Info. The other members are filled there in order: info by
  // TVX_ReadHead, h from the raw header and extent by MeasurePatch, which needs h. Printing
  // requires all of them.
  const char* path;
  TvxHeadInfo info;
  TvxHeader h;
  PatchExtent extent;
};

void PrintText(const PatchFacts& p) {
  const TvxHeader& h = p.h;
  // The length is bounded by the field, because text that fills it completely has no terminating
  // null.
  std::string builder(h.builderText, strnlen(h.builderText,
                                             sizeof h.builderText));
  // Everything from dataOffset to the end of the file: 5000 bytes with offset 1200 leave 3800. The
  // subtraction is unsigned and needs an offset no larger than the file; Info prints only when
  // MeasurePatch has found no shortfall.
  uint64_t literal = p.extent.fileSize - h.dataOffset;
  std::printf("Patch:           %s\n", p.path);
  std::printf("Version:         %s\n", p.info.version);
  std::printf("Author:          %s\n", p.info.author);
  std::printf("OLD name:        %s\n", p.info.oldName);
  std::printf("NEW name:        %s\n", p.info.newName);
  std::printf("Comment:         %s\n", p.info.comment);
  std::printf("OLD CRC-32:      %s\n", Hex(h.oldCrc).c_str());
  std::printf("NEW CRC-32:      %s\n", Hex(h.newCrc).c_str());
  std::printf("NEW size:        %lu\n", static_cast<unsigned long>(h.newSize));
  std::printf("NEW write time:  %s\n", TimeText(h.newWriteTime).c_str());
  std::printf("NEW access time: %s\n", TimeText(h.newAccessTime).c_str());
  std::printf("Block size:      %u\n", unsigned(h.blockSize));
  std::printf("Block count:     %lu\n",
              static_cast<unsigned long>(h.blockCount));
  std::printf("Control length:  %lu\n",
              static_cast<unsigned long>(h.controlLength));
  std::printf("Data offset:     %lu\n",
              static_cast<unsigned long>(h.dataOffset));
  std::printf("Literal data:    %llu\n",
              static_cast<unsigned long long>(literal));
  if (p.extent.literalCounted)
    std::printf("Literal taken:   %llu\n",
                static_cast<unsigned long long>(p.extent.literalTaken));
  else
    std::printf("Literal taken:   not counted (give --password)\n");
  std::printf("Patch size:      %llu\n",
              static_cast<unsigned long long>(p.extent.fileSize));
  std::printf("Password:        %s\n", p.info.hasPassword ? "yes" : "no");
  std::printf("Builder:         %s\n", builder.c_str());
}

void PrintJson(const PatchFacts& p) {
  const TvxHeader& h = p.h;
  std::string builder(h.builderText, strnlen(h.builderText,
                                             sizeof h.builderText));
  auto number = [](uint64_t v) { return std::to_string(v); };
  std::string out = "{";
  // Values are inserted as given, so text must go through Json first while numbers, true, false
  // and null are passed bare. The size test puts a comma before every field but the first, when
  // out holds just the brace.
  auto field = [&out](const char* name, const std::string& value) {
    if (out.size() > 1) out += ", ";
    out += Json(name) + ": " + value;
  };
  field("patch", Json(p.path));
  field("version", Json(p.info.version));
  field("author", Json(p.info.author));
  field("oldName", Json(p.info.oldName));
  field("newName", Json(p.info.newName));
  field("comment", Json(p.info.comment));
  field("oldCrc", Json(Hex(h.oldCrc)));
  field("newCrc", Json(Hex(h.newCrc)));
  field("newSize", number(h.newSize));
  field("newWriteTime", number(h.newWriteTime));
  field("newAccessTime", number(h.newAccessTime));
  field("blockSize", number(h.blockSize));
  field("blockCount", number(h.blockCount));
  field("controlLength", number(h.controlLength));
  field("dataOffset", number(h.dataOffset));
  field("literalLength", number(p.extent.fileSize - h.dataOffset));
  // Null marks a count that was not made, which a reader could not tell from a real zero
  // otherwise.
  field("literalTaken", p.extent.literalCounted
                            ? number(p.extent.literalTaken)
                            : std::string("null"));
  field("patchSize", number(p.extent.fileSize));
  field("password", p.info.hasPassword ? "true" : "false");
  field("builder", Json(builder));
  std::printf("%s}\n", out.c_str());
}

// The control key of the patch, -1 when it is protected and no password
// was given; -2 when the password given is wrong.
int ControlKey(const TvxHeader& h, const char* password) {
  // A stored password checksum of 0 marks an unprotected patch: its key is 0, and a password given
  // anyway is ignored.
  if (h.passwordCrc == 0) return 0;
  if (password == nullptr) return -1;
  char kept[128] = {};
  // Copies at most 127 characters; the last byte of the zeroed buffer stays null, so the text is
  // terminated even when it is cut. Two passwords that agree in their first 127 characters
  // therefore give the same key.
  std::strncpy(kept, password, sizeof kept - 1);
  if (Crc32String(kept) != h.passwordCrc) return -2;
  // The low byte of the hash, 0 to 255, so a real key cannot collide with the -1 and -2 results. A
  // hash ending in 34 hexadecimal gives 52.
  return int(NameHash(kept) & 0xFF);
}

int Info(int argc, char** argv) {
  enum { kJson = 0x200, kPassword };
  static const option kOptions[] = {
      {"json", no_argument, nullptr, kJson},
      {"password", required_argument, nullptr, kPassword},
      TOOL_COMMON_OPTIONS,
      {}};
  bool json = false;
  const char* password = nullptr;
  OptionScanner scan(argc, argv, "h", kOptions);
  for (int c; (c = scan.Next()) != -1;) {
    switch (c) {
      case kJson: json = true; break;
      case kPassword: password = scan.Value(); break;
      case 'h': return Help();
      case TOOL_OPT_VERSION: return PrintVersion(kTool);
      default: return Usage(scan.Problem());
    }
  }
  const std::vector<const char*> names = scan.Operands();
  if (names.size() != 1) return Usage("info needs one PATCH");
  if (!NamesAreFiles(kTool, names)) return TOOL_EXIT_USAGE;
  const NamedFile patch = LookUpFile(names[0]);
  const char* openText = TVX_ErrorText(TVX_ERR_OPEN_PATCH);
  const char* badText = TVX_ErrorText(TVX_ERR_BAD_PATCH);
  // Unlike Apply and Check, a missing patch is refused here and not left for the engine to report.
  if (!Usable(patch, openText, false)) return TOOL_EXIT_FAILED;

  PatchFacts facts{};
  facts.path = patch.name;
  // Read first because it recognizes the file and its version; the raw fields below are
  // interpreted only after it has accepted the head.
  switch (TVX_ReadHead(patch.name, &facts.info)) {
    case TVX_HEAD_OK:
      break;
    case TVX_HEAD_NO_FILE: {
      std::string reason;
      // Called just for its reason; the decoded header is not used. If the file can be read after
      // all, the reason stays empty and Fail omits it.
      ReadRawHeader(patch.name, &facts.h, &reason);
      return Fail(patch.name, openText, reason);
    }
    case TVX_HEAD_BAD_VERSION:
      return Fail(patch.name, TVX_ErrorText(TVX_ERR_VERSION),
                  std::string("version ") + facts.info.version);
    default:
      return Fail(patch.name, badText);
  }
  errno = 0;
  // Stays open beyond the header read, because MeasurePatch works on the same stream.
  TvxFile f(OsFileOpen(patch.name, "rb"));
  unsigned char raw[TVX_HEADER_SIZE];
  if (!f) return Fail(patch.name, openText, SystemReason(errno));
  if (std::fread(raw, 1, sizeof raw, f.get()) != sizeof raw)
    return Fail(patch.name, badText, "the file ends inside its header");
  TvxHeaderDecode(raw, &facts.h);
  const TvxHeader& h = facts.h;
  // Checked before MeasurePatch is given the header. Sizes 1 to TVX_MAX_BLOCK_SIZE pass, the range
  // that diff accepts for --block-size.
  if (h.blockSize == 0 || h.blockSize > TVX_MAX_BLOCK_SIZE)
    return Fail(patch.name, badText,
                "block size " + std::to_string(h.blockSize));
  if (h.commentLength > TVX_MAX_COMMENT)
    return Fail(patch.name, badText,
                "comment length " + std::to_string(h.commentLength));
  // Only -2, a wrong password, stops here. With -1 the command goes on, since the header can be
  // shown without a password; a literal count that was not made is then printed as such.
  const int key = ControlKey(h, password);
  if (key == -2) return Fail(patch.name, TVX_ErrorText(TVX_ERR_PASSWORD));
  std::string error;
  // Two outcomes are kept apart: false means the measuring itself failed, reported under the open
  // error, while a nonempty shortfall means the patch is incomplete and is reported as a bad
  // patch.
  if (!MeasurePatch(f.get(), h, key, &facts.extent, &error))
    return Fail(patch.name, openText, error);
  if (!facts.extent.shortfall.empty())
    return Fail(patch.name, badText, facts.extent.shortfall);
  if (json)
    PrintJson(facts);
  else
    PrintText(facts);
  return TOOL_EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
  // Guards the read of argv[1] below.
  if (argc < 2) return Usage("");
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help")
    return Help();
  // These words are recognized only in first place; the scanners of the commands handle the same
  // options after a command word.
  if (command == "--version") return PrintVersion(kTool);
  // The command word stands where getopt expects the program's name.
  if (command == "diff") return Diff(argc - 1, argv + 1);
  // Shifting both arguments by one makes the command word argv[0]: "tvx apply P O N" has argc 5
  // and arrives as 4, with P at index 1.
  if (command == "apply") return Apply(argc - 1, argv + 1);
  if (command == "check") return Check(argc - 1, argv + 1);
  if (command == "info") return Info(argc - 1, argv + 1);
  return Usage("unknown command '" + command + "'");
}
