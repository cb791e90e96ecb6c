#include "phases/phases.h"
#include "phases/update_marker.h"

const PhaseSet kFileSetPhases = {
    ExportFilePatches,  CheckFileVersions, BackUpCurrentFiles,
    PatchFiles,         UpdateFiles,       UpdateScripts,
    WriteRecoveryBatch, DeleteWorkCopies,  DeletePatchFiles,
    ClearUnfinishedUpdate,
};
