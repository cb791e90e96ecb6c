/*
 * Turns the command line into one run mode and prints the usage and version texts. ParseArguments
 * first gathers switches as flags and picks the mode only after the last argument, so their order
 * does not matter. Nothing is kept between calls except the usage's table of exit statuses.
 */
#include "update/arguments.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/messages.h"
#include "product/exit_status_paragraph.h"
#include "product/levels.h"
#include "update/exit_status.h"

namespace {

// A switch of one letter, "/X", case ignored; one that merely begins with
// it does not count.
bool IsSwitch(const char* arg, char letter) {
  // Each test guards the next read: "/" stops at its NUL in arg[1], so arg[2] is not touched.
  // `letter` must be upper case.
  return arg[0] == '/' &&
         std::toupper(static_cast<unsigned char>(arg[1])) == letter &&
         arg[2] == '\0';
}

bool IsHelp(const char* arg) {
  return std::strcmp(arg, "/?") == 0 || std::strcmp(arg, "-h") == 0 ||
         std::strcmp(arg, "--help") == 0;
}

// The usage's last paragraph: "Exit status: 0 done, ...", from the rows.
std::string ExitStatusUsage() {
  static const std::vector<ExitStatusRow> kRows = {
#define USAGE_ROW(name, number, phrase) {name, phrase},
      MENDRO_EXIT_STATUSES(USAGE_ROW)
#undef USAGE_ROW
  };
  return ExitStatusParagraph(kRows, ";");
}

}  // namespace

Arguments ParseArguments(int argc, char** argv) {
  Arguments args;
  bool check = false, undo = false, help = false, version = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (IsSwitch(arg, 'U')) {
      args.unattended = true;
    } else if (IsSwitch(arg, 'C')) {
      check = true;
    } else if (IsSwitch(arg, 'R')) {
      undo = true;
    } else if (IsHelp(arg)) {
      help = true;
    } else if (std::strcmp(arg, "--version") == 0) {
      version = true;
    } else {
      // Returns at once, yet a /U already seen stays set: "/U x" gives kRefused with unattended
      // true.
      args.mode = RunMode::kRefused;
      args.refused = MSG_REASON_NOT_UNDERSTOOD(arg);
      return args;
    }
  }
  // The pair must be tested before either switch alone, or "/C /R" would end as kCheck.
  if (help) args.mode = RunMode::kHelp;
  else if (version) args.mode = RunMode::kVersion;
  else if (check && undo) args.mode = RunMode::kUndoCheck;
  else if (check) args.mode = RunMode::kCheck;
  else if (undo) args.mode = RunMode::kUndo;
  return args;
}

void PrintUsage(std::FILE* out) {
  std::fprintf(out, MSG_USAGE, LEVEL_NAME);
  std::fputs(ExitStatusUsage().c_str(), out);
}

void PrintVersion() {
  std::printf(MSG_VERSION, MENDRO_VERSION, PAYLOAD_LEVEL, PAYLOAD_LEVEL, LEVEL_NAME);
}
