// The update run: the program's whole control flow from the command line to
// the exit status.
#ifndef MENDRO_UPDATE_RUN_H_
#define MENDRO_UPDATE_RUN_H_

#include "phases/phase_set.h"

// Run the program once in the mode its arguments select; returns the exit
// status (see update/exit_status.h).
int RunUpdate(int argc, char** argv, const PhaseSet& phases);

#endif  // MENDRO_UPDATE_RUN_H_
