// The room an update takes on the file system of its installation, worked
// out before the run creates anything there.
#ifndef MENDRO_PHASES_UPDATE_ROOM_H_
#define MENDRO_PHASES_UPDATE_ROOM_H_

#include <cstdint>

#include "phases/file_table.h"
#include "phases/assessment.h"
#include "phases/run_state.h"

// Kept free beyond what the run is counted to write: the log, the marker,
// the recovery batch file and the file system's own records.
constexpr double ROOM_MARGIN_BYTES = 1024.0 * 1024.0;

// What this run writes into the installation's file system at most, in
// allocation units of `unit` bytes counted as whole bytes: every patch and
// work copy (the NEW size its patch header records), every backup copy,
// the temporary file of each replacement and each script twice (exported,
// then beside the installed one). A file that an earlier run left where
// the run writes counts only for what it grows by. -1, with the row in
// *unreadable, when a patch's header cannot be loaded.
double BytesTheUpdateWrites(const RunState& run, double unit,
                            const ManagedFile** unreadable);

// Whether the installation's file system has room for BytesTheUpdateWrites
// and ROOM_MARGIN_BYTES, in the free space a user may fill; a file system
// that cannot be asked has too little. For kUnloadablePatch, *row is the
// index of the row whose patch cannot be loaded. Prints nothing.
Room RoomForUpdate(const RunState& run, int* row);


#endif  // MENDRO_PHASES_UPDATE_ROOM_H_
