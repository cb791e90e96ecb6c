// The update run with stand-in phases, for tests of the run's own control
// flow. Each stand-in reports its call through the log; the phase named by
// the environment variable STANDIN_FAIL returns 0, every other one 1.
// Test program only: the shipped mendro carries the real phases.
#include <cstdlib>
#include <cstring>

#include "console/log.h"
#include "update/run.h"

namespace {

int Phase(const char* name) {
  LogPrintf("[%s]\n", name);
  const char* failing = std::getenv("STANDIN_FAIL");
  return failing && std::strcmp(failing, name) == 0 ? 0 : 1;
}

void UsePayloadModule(HMODULE) {}
int InstallationAtLevel(const char*, const char*) { return 0; }
CheckVerdict CheckFileSet(const char*, const char*) {
  LogPrintf("[CheckFileSet]\n");
  return CheckVerdict::kWouldApply;
}
// The room the run needs is the real phases' question; here there is room.
int HasRoomForUpdate(const char*, const char*) { return 1; }
int ExportFilePatches(const char*, const char*) { return Phase("ExportFilePatches"); }
int CheckFileVersions(const char*, const char*) { return Phase("CheckFileVersions"); }
int BackUpCurrentFiles(const char*, const char*) { return Phase("BackUpCurrentFiles"); }
int PatchFiles(const char*, const char*) { return Phase("PatchFiles"); }
int UpdateFiles(const char*, const char*) { return Phase("UpdateFiles"); }
int UpdateScripts(const char*, const char*) { return Phase("UpdateScripts"); }
void WriteRecoveryBatch(const char* installDir, const char* backupDir) {
  LogPrintf("[WriteRecoveryBatch %s %s]\n", installDir, backupDir);
}
void DeleteWorkCopies(const char* backupDir) {
  LogPrintf("[DeleteWorkCopies %s]\n", backupDir);
}
void DeletePatchFiles(const char* backupDir) {
  LogPrintf("[DeletePatchFiles %s]\n", backupDir);
}
void ClearUnfinishedUpdate(const char* backupDir) {
  LogPrintf("[ClearUnfinishedUpdate %s]\n", backupDir);
}
// An update begun and not finished when STANDIN_UNFINISHED is set.
bool UpdateUnfinished(const char*) {
  const char* marked = std::getenv("STANDIN_UNFINISHED");
  return marked && *marked;
}
void FilesPutInPlace(int* placed, int* total) {
  *placed = 0;
  *total = 23;
}

int InstallationHasUpdate(const char*, const char*) { return Phase("InstallationHasUpdate"); }
int CheckBackupCopies(const char*, const char*) { return Phase("CheckBackupCopies"); }
int PrepareUndo(const char*, const char*) { return Phase("PrepareUndo"); }
int RestoreFiles(const char*, const char*) { return Phase("RestoreFiles"); }
int RemoveUpdateLeftovers(const char*, const char*) { return Phase("RemoveUpdateLeftovers"); }
void RemoveSpareBackupCopies(const char*, const char*) {
  LogPrintf("[RemoveSpareBackupCopies]\n");
}
// No undo is ever unfinished here: asking is not a step of the update.
int UndoUnfinished(const char*, const char*) { return 0; }

const PhaseSet kStandIns = {UsePayloadModule,   InstallationAtLevel, CheckFileSet,
                            HasRoomForUpdate,
                            ExportFilePatches,
                            CheckFileVersions,  BackUpCurrentFiles,
                            PatchFiles,         UpdateFiles,
                            UpdateScripts,      WriteRecoveryBatch,
                            DeleteWorkCopies,   DeletePatchFiles,
                            ClearUnfinishedUpdate, UpdateUnfinished,
                            FilesPutInPlace,
                            InstallationHasUpdate, CheckBackupCopies,
                            PrepareUndo,        RestoreFiles,
                            RemoveUpdateLeftovers, RemoveSpareBackupCopies,
                            UndoUnfinished};

}  // namespace

int main(int argc, char** argv) { return RunUpdate(argc, argv, kStandIns); }
