#include "phases/phases.h"

const PhaseSet kFileSetPhases = {
    ExportFilePatches,  CheckFileVersions, BackUpCurrentFiles,
    PatchFiles,         UpdateFiles,       UpdateScripts,
    WriteRecoveryBatch, DeleteWorkCopies,  DeletePatchFiles,
};
