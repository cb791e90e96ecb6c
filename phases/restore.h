// The undo of the update: the backup copies that the update keeps are
// proven to be the revision it replaced, put back in place of the
// installed files, and what the update left behind is cleared away, so
// that the installation is as it was before the update. Every operation
// has the phases' form: the run's state in, 1 to go on or 0 to stop.
#ifndef MENDRO_PHASES_RESTORE_H_
#define MENDRO_PHASES_RESTORE_H_

#include "phases/run_state.h"

// 1 when there is an update to undo here: an undo or an update begun and
// not finished is marked, or a product file that the payload patches
// carries the NEW checksum of its patch. Reads the payload in memory and
// the installed files; prints and writes nothing.
int InstallationHasUpdate(RunState& run);

// Proves, before anything is replaced, that the original revision can be
// put back. For each product file that the payload patches: the installed
// file is the revision its patch was made from (nothing to put back), or
// the one it builds, or missing; and, unless it is the original already,
// its backup copy is there, can be read whole and carries the OLD checksum
// of the patch and the size and checksum that the backup's record holds
// for it (a file missing without a backup copy, or one that the record has
// as not installed before the update, is passed by). Each script that the
// record has as installed before has its copy, whole and of the recorded
// size and checksum; one it has as absent is to be removed; one it does
// not know of may have a copy, readable whole. Last, the installation
// directory and the backup directory can be written. Prints a heading and
// one line per row; at the first row that fails, the reason naming the
// file or directory (the system's reason on standard error too, where
// there is one), and 0. This is the whole of the undo's judgement before it
// changes anything, which its check (/C /R) reports.
int CheckBackupCopies(RunState& run);

// Marks the undo unfinished, then withdraws the recovery batch file (it
// would copy the new files back), each on disk before the first backup
// copy is put back. 0 after naming the file that could not be made sure
// of: nothing has been replaced.
int PrepareUndo(RunState& run);

// Puts back every product file that is not the original revision from its
// backup copy, and every script that has a backup copy, by the
// installation phase's replacement (copy, or module replacement for a
// module in use), removes every script that the backup's record has as
// not installed before the update, then flushes the installation
// directory. A script that the record does not know of and that has no
// backup copy is left as it is. Prints a heading and one line per row; 0
// at the first file that cannot be put back (or when the directory cannot
// be flushed), after naming it, the system's reason on standard error.
int RestoreFiles(RunState& run);

// Once every file is back and on disk: removes the update's work files and
// its marker, then the undo's marker, each on disk before the next step.
// Until the undo's marker goes, running the undo again finishes it, with
// every backup copy it proves still there. 0, after naming it (the
// system's reason on standard error), when the marker cannot be removed.
int RemoveUpdateLeftovers(RunState& run);

// When no undo is left to do: removes every backup copy whose installed
// file holds the same bytes (any other stays: it may be the only copy of a
// file), the backup's record, and the backup directory if that left it
// empty, each on disk.
// These are what an undo leaves once its marker is gone, until it or the
// next undo is through; they are spare, the installed files being the
// same. Writes nothing where there is no backup directory.
void RemoveSpareBackupCopies(const RunState& run);

// 1 when an undo begun earlier is unfinished (its marker is in the backup
// directory).
int UndoUnfinished(RunState& run);

#endif  // MENDRO_PHASES_RESTORE_H_
