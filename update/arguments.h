// The command line: which mode the program runs in, and whether it asks.
#ifndef MENDRO_UPDATE_ARGUMENTS_H_
#define MENDRO_UPDATE_ARGUMENTS_H_

#include <string>

// The exit statuses of every mode.
enum ExitStatus {
  EXIT_DONE = 0,      // updated, declined, would apply, help or version
  EXIT_FAILED = 1,    // a check or a phase failed; would not apply
  EXIT_USAGE = 2,     // an argument the program does not understand
  EXIT_AT_LEVEL = 3,  // already at the level: nothing to do
  EXIT_NOTHING_TO_UNDO = 4,  // /R: no file is at the level, no undo begun
};

enum class RunMode {
  kUpdate,   // the update (the default)
  kCheck,    // /C: what the update would do, writing nothing
  kUndo,     // /R: the revision the update replaced, put back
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
// switch; /C selects check mode, /R the undo, and the two together are
// refused. Help wins over the version, and both over the modes; one
// argument not understood refuses the whole line.
Arguments ParseArguments(int argc, char** argv);

// The short usage, to `out`.
void PrintUsage(std::FILE* out);
// The program's version and the level it brings Lumenar to.
void PrintVersion();

#endif  // MENDRO_UPDATE_ARGUMENTS_H_
