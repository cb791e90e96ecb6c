// What the subcommands of tvx share: the usage text, the messages of a
// failure, the look-up of command-line files, and the steps that apply and
// check take alike. Each subcommand is a function taking the command line
// from its command word on (the command word stands where getopt expects
// the program's name) and returning the exit status.
#ifndef MENDRO_TOOLS_TVX_COMMON_H_
#define MENDRO_TOOLS_TVX_COMMON_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/named_file.h"
#include "tvx/apply_core.h"
#include "tvx/apply_files.h"

namespace tvx_tool {

extern const ToolInfo kTool;

int Diff(int argc, char** argv);
int Apply(int argc, char** argv);
int Check(int argc, char** argv);
int Info(int argc, char** argv);

// Print the usage and the help on standard output; returns TOOL_EXIT_OK.
int Help();

// Report a wrong command line; returns TOOL_EXIT_USAGE.
int Usage(const std::string& problem);

// Print "tvx: NAME: TEXT (REASON)" (without the reason when there is none)
// on standard error; returns TOOL_EXIT_FAILED.
int Fail(const std::string& name, const std::string& text,
         const std::string& reason = "");

// Looks up a command-line file and tells, under the engine's text for its
// role, why it cannot serve (see UnusableReason). False after the message.
bool Usable(const NamedFile& file, const char* text, bool missingAllowed);

// "NEW has SIZE bytes, the patch records RECORDED".
std::string SizeMismatch(long long size, uint32_t recorded);

// Whether a command prints what it did beyond its result: -q nothing but
// errors, -v more.
enum class Verbosity { kQuiet, kNormal, kVerbose };

// The command line of apply and check as it was given.
struct EngineCommand {
  std::vector<NamedFile> files;  // PATCH, OLD (and NEW), looked up
  std::string password;          // "" when none was given
  bool force = false;            // -f: replace an existing NEW
  Verbosity verbosity = Verbosity::kNormal;
};

// The command line of apply and check: --password, -q, -v (and -f when
// takesForce), then the operands, PATCH and OLD first, `count` of them
// (else the usage problem `wrongCount`), looked up in command->files;
// PATCH and OLD must be regular files or missing (a missing one is the
// engine's to report). False when the run ends here (help, version, a
// wrong command line, an input that cannot serve), with *exitStatus set.
bool ScanEngineCommand(int argc, char** argv, size_t count,
                       const char* wrongCount, bool takesForce,
                       EngineCommand* command, int* exitStatus);

// True when the host layer lets an existing output be written over (it is
// not read-only, not in use), or it does not exist; else false with the
// system's reason.
bool HostLetsWrite(const NamedFile& output, std::string* reason);

// The refusal of an output that exists when -f was not given; returns
// TOOL_EXIT_FAILED.
int RefuseExisting(const NamedFile& output);

// What a patch cut short lacks ("control stream cut: ...", as info tells
// it), or "" when it holds all its header and control stream describe (or
// cannot be measured). key: the control key, or -1 when not known.
std::string CutShortDetail(const char* path, const TvxHeader& h, int key);

// A progress line on standard error while a large file is worked on, only
// when standard error is a terminal: "tvx: NAME: 42%". Done() ends the
// line.
class ProgressLine {
 public:
  // total: the work's units (blocks); bytes: the size of the file, which
  // decides whether a line is shown at all.
  ProgressLine(const std::string& name, uint64_t total, uint64_t bytes,
               Verbosity verbosity);
  void Advance(uint64_t done);
  void Done();
  bool shown() const { return shown_; }

 private:
  std::string name_;
  uint64_t total_;
  bool shown_;
  int percent_ = -1;
};

// A patch of apply or check, opened and checked as the engine opens it.
struct OpenedPatch {
  TvxFile file;
  TvxPatch patch;
};

// Open the patch at path for reading and check its header, strings and
// password as the engine does. False after reporting the engine's refusal
// (with the system's reason when the file could not be opened).
bool OpenPatchFile(const char* path, const std::string& password,
                   OpenedPatch* opened);

// Report a rebuild that failed with result, adding what a patch cut short
// lacks; returns TOOL_EXIT_FAILED.
int FailRebuild(const char* path, const OpenedPatch& patch, TvxError result);

// Report a rebuild from an OLD that matched whose blocks did not make the
// NEW the patch records (as *rebuilt tells): the patch is at fault, and
// is named, with what it lacks when it is cut short, else how NEW came out
// ("NEW has SIZE bytes, ..." or "its blocks make CRC-32 X, the patch
// records Y"). Returns TOOL_EXIT_FAILED.
int FailBlocks(const char* path, const OpenedPatch& patch,
               const TvxRebuilt& rebuilt);

// Why OLD could not be used (after TvxOpenOldFile), or "".
std::string OldReason(const TvxOldFile& old);

// Report that OLD at path was refused with result by TvxOpenOldFile, with
// OldReason; an OLD that is the NEW the patch builds is named as a patch
// made with OLD and NEW swapped (MadeSwapped, tools/patch_proof.h).
// Returns TOOL_EXIT_FAILED.
int FailOld(const char* path, const OpenedPatch& patch, TvxError result,
            const TvxOldFile& old);

}  // namespace tvx_tool

#endif  // MENDRO_TOOLS_TVX_COMMON_H_
