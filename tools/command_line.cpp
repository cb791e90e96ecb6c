// The vendor tools' shared command-line handling (see command_line.h).
#include "tools/command_line.h"

#include <cstdio>
#include <cstring>

#include "product/exit_status_paragraph.h"

// Wraps getopt_long in an OptionScanner with its own messages, reports wrong command lines, and
// escapes strings for output. A tool calls Next() until it gives -1 and only then asks for
// Operands(). Both work on getopt's global optind, so two scans cannot be interleaved.
// PrintVersion and UsageError hand back an exit status and leave ending the program to the caller.
const char* ToolVersion() { return MENDRO_VERSION; }

int PrintVersion(const ToolInfo& tool) {
  std::printf("%s %s\n", tool.name, ToolVersion());
  return TOOL_EXIT_OK;
}

std::string ToolExitStatusHelp(std::initializer_list<ExitStatusNote> notes) {
  std::vector<ExitStatusRow> rows = {
#define HELP_ROW(name, number, phrase) {name, phrase},
      TOOL_EXIT_STATUSES(HELP_ROW)
#undef HELP_ROW
  };
  for (const ExitStatusNote& note : notes)
    for (ExitStatusRow& row : rows)
      if (row.status == note.status) row.phrase += std::string(" ") + note.note;
  return ExitStatusParagraph(rows, ",");
}

int UsageError(const ToolInfo& tool, const std::string& problem) {
  if (!problem.empty())
    std::fprintf(stderr, "%s: %s\n", tool.name, problem.c_str());
  std::fputs(tool.usage, stderr);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", tool.name);
  return TOOL_EXIT_USAGE;
}

OptionScanner::OptionScanner(int argc, char** argv, const char* shortOptions,
                             const option* longOptions)
    : argc_(argc),
      argv_(argv),
      shortOptions_(std::string(":V") + shortOptions),
      longOptions_(longOptions) {
  // 0 makes getopt start afresh, also when a scan ran before.
  optind = 0;
  opterr = 0;
}

int OptionScanner::Next() {
  value_ = nullptr;
  problem_.clear();
  int c = getopt_long(argc_, argv_, shortOptions_.c_str(), longOptions_,
                      nullptr);
  if (c != '?' && c != ':') {
    // Points into argv and is not copied, so argv must outlive the use of Value().
    value_ = optarg;
    return c == 'V' ? TOOL_OPT_VERSION : c;
  }
  // The word that held the wrong option. A short option inside a cluster
  // ("-vx") is named alone.
  std::string word = argv_[optind - 1];
  const bool isLong = word.compare(0, 2, "--") == 0;
  // The upper bound keeps out vals such as TOOL_OPT_VERSION (0x100), which are no letter.
  if (!isLong && optopt > 0 && optopt < 0x100)
    word = std::string("-") + char(optopt);
  const size_t eq = word.find('=');
  if (c == ':') {
    problem_ = "option '" + word + "' needs a value";
  } else if (isLong && optopt != 0 && eq != std::string::npos) {
    problem_ = "option '" + word.substr(0, eq) + "' takes no value";
  } else {
    problem_ = "unknown option '" + word + "'";
  }
  return '?';
}

std::vector<const char*> OptionScanner::Operands() const {
  std::vector<const char*> operands;
  for (int i = optind; i < argc_; ++i) operands.push_back(argv_[i]);
  return operands;
}

bool NamesAreFiles(const ToolInfo& tool,
                   const std::vector<const char*>& names) {
  for (const char* name : names) {
    // Only the exact word is refused, and the first one found ends the check, so one message is
    // printed.
    if (std::strcmp(name, "-") == 0) {
      UsageError(tool,
                 "'-' is not taken for standard input or output; name a "
                 "file (./- for a file of that name)");
      return false;
    }
  }
  return true;
}

bool NamesAreFiles(const ToolInfo& tool,
                   std::initializer_list<const char*> names) {
  return NamesAreFiles(tool, std::vector<const char*>(names));
}

std::string EscapedText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c));
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out;
}
