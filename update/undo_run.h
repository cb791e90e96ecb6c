// The undo (/R): the revision the update replaced put back from the backup
// copies it keeps, with the update's guarantees: the same prompt, the same
// lock, every backup copy proven before anything is replaced, files put
// back whole, a marker that lets a run cut short be finished by the next.
#ifndef MENDRO_UPDATE_UNDO_RUN_H_
#define MENDRO_UPDATE_UNDO_RUN_H_

#include <string>

#include "phases/phase_set.h"

// The whole undo, from the banner to the exit status: EXIT_DONE when the
// installation is back at the revision before the level (or the user
// declined), EXIT_NOTHING_TO_UNDO when no file is at the level and no undo
// or update is unfinished, EXIT_FAILED otherwise.
int RunUndo(const PhaseSet& phases, bool unattended);

// The undo's check (/C /R): what the undo would do here, by the very
// judgement that the undo makes before it changes anything, with nothing
// written anywhere (no log, no marker; the lock only tried, and given back
// at once). EXIT_DONE when the undo would apply, EXIT_FAILED when it would
// not (the reason is the one the undo gives), EXIT_NOTHING_TO_UNDO as the
// undo.
int RunUndoCheck(const PhaseSet& phases);

// Asked by the update under the lock, before it creates anything: true
// after saying so (on the console and in the log) when an undo begun
// earlier is unfinished. The update must then not start: the installed
// files are a mix that only the undo's backup copies account for.
bool UndoUnfinishedRefusesUpdate(const PhaseSet& phases, RunState& run);

#endif  // MENDRO_UPDATE_UNDO_RUN_H_
