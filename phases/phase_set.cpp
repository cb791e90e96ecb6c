#include "phases/phase_set.h"

#include "phases/phases.h"
#include "phases/resource_export.h"
#include "phases/update_marker.h"

const PhaseSet kFileSetPhases = {
    UsePayloadModule,
    ExportFilePatches,  CheckFileVersions, BackUpCurrentFiles,
    PatchFiles,         UpdateFiles,       UpdateScripts,
    WriteRecoveryBatch, DeleteWorkCopies,  DeletePatchFiles,
    ClearUnfinishedUpdate,
};
