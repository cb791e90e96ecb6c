/*
 * Binds the phase functions to the table the run calls through. The initialisers go by position,
 * so they must keep the order of PhaseSet's members; two of the same type swapped would still
 * compile.
 */
#include "phases/phase_set.h"

#include "phases/check_mode.h"
#include "phases/phases.h"
#include "phases/resource_export.h"
#include "phases/restore.h"
#include "phases/update_marker.h"
#include "phases/update_room.h"

const PhaseSet kFileSetPhases = {
    UsePayloadModule,   InstallationAtLevel, CheckFileSet,
    HasRoomForUpdate,
    ExportFilePatches,  CheckFileVersions, BackUpCurrentFiles,
    PatchFiles,         UpdateFiles,       UpdateScripts,
    WriteRecoveryBatch, DeleteWorkCopies,  DeletePatchFiles,
    ClearUnfinishedUpdate, IsUpdateUnfinished, FilesPutInPlace,
    InstallationHasUpdate, CheckBackupCopies, PrepareUndo,
    RestoreFiles,       RemoveUpdateLeftovers, RemoveSpareBackupCopies,
    UndoUnfinished,
};
