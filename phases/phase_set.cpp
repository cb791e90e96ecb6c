#include "phases/phase_set.h"

#include "phases/check_mode.h"
#include "phases/phases.h"
#include "phases/resource_export.h"
#include "phases/update_marker.h"

const PhaseSet kFileSetPhases = {
    UsePayloadModule,   InstallationAtLevel, CheckFileSet,
    ExportFilePatches,  CheckFileVersions, BackUpCurrentFiles,
    PatchFiles,         UpdateFiles,       UpdateScripts,
    WriteRecoveryBatch, DeleteWorkCopies,  DeletePatchFiles,
    ClearUnfinishedUpdate,
};
