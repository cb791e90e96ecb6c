// What the vendor tools (tvx, rcbind) share on their command lines: the exit
// statuses (tools/exit_status.h) and their paragraph in the help, the
// option parser (getopt_long with one set of messages), how a wrong command
// line is reported, --version, and the refusal of "-" as a file name (the
// tools never read standard input or write standard output in place of a
// file).
//
//   static const ToolInfo kTool = {"rcbind", kUsage};
//   static const option kOptions[] = {
//       {"output", required_argument, nullptr, 'o'},
//       TOOL_COMMON_OPTIONS, {}};
//   OptionScanner scan(argc, argv, "o:h", kOptions);
//   for (int c; (c = scan.Next()) != -1;) {
//     switch (c) {
//       case 'o': out = scan.Value(); break;
//       case 'h': return PrintHelp(...);
//       case TOOL_OPT_VERSION: return PrintVersion(kTool);
//       default: return UsageError(kTool, scan.Problem());
//     }
//   }
//   std::vector<const char*> files = scan.Operands();
//   if (!NamesAreFiles(kTool, files)) return TOOL_EXIT_USAGE;
#ifndef MENDRO_TOOLS_COMMAND_LINE_H_
#define MENDRO_TOOLS_COMMAND_LINE_H_

#include <getopt.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/exit_status.h"

// What the scanner gives for --version and -V; -h and --help give 'h'.
constexpr int TOOL_OPT_VERSION = 0x100;
// The long options that every tool has; put them at the end of its table,
// before the terminating {}.
#define TOOL_COMMON_OPTIONS                       \
  {"help", no_argument, nullptr, 'h'},            \
  {"version", no_argument, nullptr, TOOL_OPT_VERSION}

struct ToolInfo {
  const char* name;   // the program's name, as messages start: "tvx"
  const char* usage;  // the usage lines, each ending in '\n'
};

// The version of the tools, as "1.0.0".
const char* ToolVersion();

// Print "NAME VERSION" on standard output; returns TOOL_EXIT_OK.
int PrintVersion(const ToolInfo& tool);

// What a tool adds to the phrase of one of its exit statuses in its help.
struct ExitStatusNote {
  int status;
  const char* note;  // "(also when NEW was already patched)"
};
// The help's "Exit status:" paragraph: every status of tools/exit_status.h
// with its phrase, followed by the tool's note on it where it has one.
std::string ToolExitStatusHelp(std::initializer_list<ExitStatusNote> notes);

// Print "NAME: PROBLEM" (unless problem is empty), the usage lines and a
// pointer to --help on standard error; returns TOOL_EXIT_USAGE.
int UsageError(const ToolInfo& tool, const std::string& problem);

// Walks the options of argv with getopt_long, which reorders argv so that
// the operands come last; "--" ends the options. Messages are the tools'
// own (getopt's are turned off). argv[0] is skipped: pass the program's
// argv, or the part of it that starts with a command word.
class OptionScanner {
 public:
  OptionScanner(int argc, char** argv, const char* shortOptions,
                const option* longOptions);

  // The next option's value as getopt_long gives it (the short letter, or
  // the long option's val), -1 when the options end, or '?' for a wrong
  // option, with Problem() telling what is wrong.
  int Next();
  // The value of the option just returned, or nullptr.
  const char* Value() const { return value_; }
  // What is wrong after Next() returned '?'.
  const std::string& Problem() const { return problem_; }
  // The operands, in order; valid once Next() returned -1.
  std::vector<const char*> Operands() const;

 private:
  int argc_;
  char** argv_;
  std::string shortOptions_;  // with ':' in front: a missing value is told
  const option* longOptions_;
  const char* value_ = nullptr;
  std::string problem_;
};

// True when no name is "-". Otherwise reports the usage error and returns
// false; the caller exits with TOOL_EXIT_USAGE.
bool NamesAreFiles(const ToolInfo& tool, const std::vector<const char*>& names);
bool NamesAreFiles(const ToolInfo& tool,
                   std::initializer_list<const char*> names);

// text as a terminal may be shown it: bytes outside printable ASCII (the
// control characters among them) become \xNN and a backslash \\, so a
// crafted string can neither move the cursor nor retitle or clear the
// terminal. (JSON output is written by tools/json_writer.h.)
std::string EscapedText(const std::string& text);

#endif  // MENDRO_TOOLS_COMMAND_LINE_H_
