// The command line: which mode the program runs in, and whether it asks.
#ifndef MENDRO_UPDATE_ARGUMENTS_H_
#define MENDRO_UPDATE_ARGUMENTS_H_

#include <cstdio>
#include <string>

enum class RunMode {
  kUpdate,   // the update (the default)
  kCheck,    // /C: what the update would do, writing nothing
  kUndo,     // /R: the revision the update replaced, put back
  kUndoCheck,  // /C /R: what the undo would do, writing nothing
  kHelp,     // /?, -h, --help
  kVersion,  // --version
  kRefused,  // an argument not understood
};

struct Arguments {
  RunMode mode = RunMode::kUpdate;
  bool unattended = false;  // /U: no confirmation prompt
  std::string refused;      // why the line is refused, for "mendro: ..."
};

// Every argument is examined. Switches are taken whole, case ignored: /U
// anywhere on the line makes the run unattended and combines with a mode
// switch; /C selects check mode, /R the undo, and the two together the
// undo's check. Help wins over the version, and both over the modes; one
// argument not understood refuses the whole line.
Arguments ParseArguments(int argc, char** argv);

// The short usage, to `out`; its paragraph of the exit statuses is made
// from the rows of update/exit_status.h.
void PrintUsage(std::FILE* out);
// The program's version and the level it brings Lumenar to.
void PrintVersion();

#endif  // MENDRO_UPDATE_ARGUMENTS_H_
