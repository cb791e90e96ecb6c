// What the update would find in an installation, read from the installed
// files and from the patches and scripts of the payload in memory: the
// check mode's report, and the question whether the installation is
// already at the level. Nothing here writes anything anywhere.
#ifndef MENDRO_PHASES_CHECK_MODE_H_
#define MENDRO_PHASES_CHECK_MODE_H_

#include "phases/run_state.h"

enum class CheckVerdict {
  kWouldApply,     // the update would run to its end
  kWouldNotApply,  // it would stop, or could not write
  kAtLevel,        // it has nothing to do
  kInterrupted,    // an interrupt stopped the check between two files
};

// Prints a heading and one line per product file and script (installed
// revision, already new, missing, unknown revision with the CRC found,
// busy), then whether the installation directory (and a backup directory
// left by an earlier run) can be written, and returns the verdict, which
// the caller prints. An interrupt stops it between two lines. The system's reasons go to standard error.
CheckVerdict CheckFileSet(RunState& run);

// 1 when the update has nothing to do: no unfinished update is marked,
// every product file that the payload patches is installed and carries the
// NEW checksum its patch records, and every script is the payload's. Else
// 0, also when a resource of the payload cannot be loaded (the export then
// reports it). Prints nothing.
int InstallationAtLevel(RunState& run);

#endif  // MENDRO_PHASES_CHECK_MODE_H_
