// The file-set operations as the run calls them: the six phases in order,
// the recovery batch file and the clean-up. The run takes them as a set so
// that its own tests can hand it stand-ins. Each takes the run's state
// (phases/run_state.h), which the run makes once it has found the
// installation.
#ifndef MENDRO_PHASES_PHASE_SET_H_
#define MENDRO_PHASES_PHASE_SET_H_

#include "phases/assess.h"
#include "phases/check_mode.h"
#include "phases/run_state.h"

// A phase returns nonzero to go on, 0 to stop the run.
typedef int (*PhaseFn)(RunState& run);

// The file-set operations the run calls, in the order it calls them.
struct PhaseSet {
  // Before anything is created, once: where the installation stands, into
  // run.assessment.
  void (*assessInstallation)(RunState& run, LockProbe probe);
  // From the assessment: 1 when the installation is already at the level
  // and the update has nothing to do.
  PhaseFn installationAtLevel;
  // Check mode: the report of what the update would do, and its verdict.
  CheckVerdict (*checkFileSet)(RunState& run);
  // From the assessment, before anything is created: 1 after telling why
  // when the update is refused before it begins (as check mode says it
  // would not apply), else 0.
  PhaseFn refuseBeforeTheRun;
  PhaseFn exportFilePatches;
  PhaseFn checkFileVersions;
  PhaseFn backUpCurrentFiles;
  PhaseFn patchFiles;
  PhaseFn updateFiles;
  PhaseFn updateScripts;
  void (*writeRecoveryBatch)(const RunState& run);
  void (*deleteWorkCopies)(const RunState& run);
  void (*deletePatchFiles)(const RunState& run);
  // After the last phase and its clean-up: the update is no longer
  // unfinished. False after naming what could not be made sure of on
  // disk: the update is then not finished.
  bool (*clearUnfinishedUpdate)(const RunState& run);
  // After a stop: is the update unfinished (a file was replaced, by this
  // run or an earlier one, and running the update again finishes it)?
  bool (*updateUnfinished)(const RunState& run);
  // After a stop: the files this run put in place, of those the update
  // puts in place.
  void (*filesPutInPlace)(const RunState& run, int* placed, int* total);

  // The undo (/R), in the order it calls them; see phases/restore.h.
  PhaseFn installationHasUpdate;
  PhaseFn checkBackupCopies;
  PhaseFn prepareUndo;
  PhaseFn restoreFiles;
  PhaseFn removeUpdateLeftovers;
  // After the undo, or when there is none to do.
  void (*removeSpareBackupCopies)(const RunState& run);
  // Before the update creates anything: 1 when an undo begun earlier is
  // unfinished, and the update must not start.
  PhaseFn undoUnfinished;

  // Before the update or its check goes ahead: 1 when the program's payload
  // is sound, else 0 after saying that this copy of mendro is damaged
  // (phases/payload_proof.h).
  PhaseFn provePayload;
};

// The real ones, for the program.
extern const PhaseSet kFileSetPhases;

#endif  // MENDRO_PHASES_PHASE_SET_H_
