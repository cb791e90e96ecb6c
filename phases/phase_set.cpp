#include "phases/phase_set.h"

#include "phases/assess.h"
#include "phases/check_mode.h"
#include "phases/payload_proof.h"
#include "phases/phases.h"
#include "phases/restore.h"
#include "phases/update_marker.h"

namespace {

// The marker's questions, asked of the run's backup directory.
bool ClearRunsMarker(const RunState& run) { return FinishUnfinishedUpdate(run.backupDir.c_str()); }
bool RunUnfinished(const RunState& run) { return IsUpdateUnfinished(run.backupDir.c_str()); }

// The refusal of an update that check mode says would not apply, before
// anything is created. An unfinished undo has its own refusal (the undo's).
int RefuseBeforeTheRun(RunState& run) {
  const Standing standing = StandingOf(run.assessment);
  if (standing == Standing::kUndoUnfinished || !RefusedBeforeTheRun(standing)) return 0;
  ReportRefusals(run);
  return 1;
}

}  // namespace

const PhaseSet kFileSetPhases = {
    AssessInstallation,  InstallationAtLevel, CheckFileSet,      RefuseBeforeTheRun,
    ExportFilePatches,   CheckFileVersions, BackUpCurrentFiles,
    PatchFiles,          UpdateFiles,       UpdateScripts,
    WriteRecoveryBatch,  DeleteWorkCopies,  DeletePatchFiles,
    ClearRunsMarker,     RunUnfinished,     FilesPutInPlace,
    InstallationHasUpdate, CheckBackupCopies, PrepareUndo,
    RestoreFiles,        RemoveUpdateLeftovers, RemoveSpareBackupCopies,
    UndoUnfinished,      ProvePayload,
};
