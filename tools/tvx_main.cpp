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
// staged_output.h); no input is ever written. Each command lives in a file
// of its own (tvx_diff.cpp, tvx_apply.cpp, tvx_check.cpp, tvx_info.cpp).
#include <string>

#include "tools/tvx_common.h"

int main(int argc, char** argv) {
  using namespace tvx_tool;
  if (argc < 2) return Usage("");
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help")
    return Help();
  if (command == "--version" || command == "-V") return PrintVersion(kTool);
  // The command word stands where getopt expects the program's name.
  if (command == "diff") return Diff(argc - 1, argv + 1);
  if (command == "apply") return Apply(argc - 1, argv + 1);
  if (command == "check") return Check(argc - 1, argv + 1);
  if (command == "info") return Info(argc - 1, argv + 1);
  return Usage("unknown command '" + command + "'");
}
