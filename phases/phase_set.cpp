#include "phases/phase_set.h"

#include "phases/check_mode.h"
#include "phases/payload_proof.h"
#include "phases/phases.h"
#include "phases/restore.h"
#include "phases/update_marker.h"
#include "phases/update_room.h"

namespace {

// The marker's questions, asked of the run's backup directory.
void ClearRunsMarker(const RunState& run) { ClearUnfinishedUpdate(run.backupDir.c_str()); }
bool RunUnfinished(const RunState& run) { return IsUpdateUnfinished(run.backupDir.c_str()); }

}  // namespace

const PhaseSet kFileSetPhases = {
    InstallationAtLevel, CheckFileSet,      HasRoomForUpdate,
    ExportFilePatches,   CheckFileVersions, BackUpCurrentFiles,
    PatchFiles,          UpdateFiles,       UpdateScripts,
    WriteRecoveryBatch,  DeleteWorkCopies,  DeletePatchFiles,
    ClearRunsMarker,     RunUnfinished,     FilesPutInPlace,
    InstallationHasUpdate, CheckBackupCopies, PrepareUndo,
    RestoreFiles,        RemoveUpdateLeftovers, RemoveSpareBackupCopies,
    UndoUnfinished,      ProvePayload,
};
