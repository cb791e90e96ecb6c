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

void AssessInstallation(RunState&, LockProbe) {}
int InstallationAtLevel(RunState&) { return 0; }
CheckVerdict CheckFileSet(RunState&) {
  LogPrintf("[CheckFileSet]\n");
  return CheckVerdict::kWouldApply;
}
// Where the installation stands is the real phases' question; here nothing
// keeps the update from beginning.
int RefuseBeforeTheRun(RunState&) { return 0; }
int ExportFilePatches(RunState&) { return Phase("ExportFilePatches"); }
int CheckFileVersions(RunState&) { return Phase("CheckFileVersions"); }
int BackUpCurrentFiles(RunState&) { return Phase("BackUpCurrentFiles"); }
int PatchFiles(RunState&) { return Phase("PatchFiles"); }
int UpdateFiles(RunState&) { return Phase("UpdateFiles"); }
int UpdateScripts(RunState&) { return Phase("UpdateScripts"); }
void WriteRecoveryBatch(const RunState& run) {
  LogPrintf("[WriteRecoveryBatch %s %s]\n", run.installDir.c_str(), run.backupDir.c_str());
}
void DeleteWorkCopies(const RunState& run) {
  LogPrintf("[DeleteWorkCopies %s]\n", run.backupDir.c_str());
}
void DeletePatchFiles(const RunState& run) {
  LogPrintf("[DeletePatchFiles %s]\n", run.backupDir.c_str());
}
bool ClearUnfinishedUpdate(const RunState& run) {
  LogPrintf("[ClearUnfinishedUpdate %s]\n", run.backupDir.c_str());
  const char* failing = std::getenv("STANDIN_FAIL");
  return !(failing && std::strcmp(failing, "ClearUnfinishedUpdate") == 0);
}
// An update begun and not finished when STANDIN_UNFINISHED is set.
bool UpdateUnfinished(const RunState&) {
  const char* marked = std::getenv("STANDIN_UNFINISHED");
  return marked && *marked;
}
void FilesPutInPlace(const RunState&, int* placed, int* total) {
  *placed = 0;
  *total = 23;
}

int InstallationHasUpdate(RunState&) { return Phase("InstallationHasUpdate"); }
int CheckBackupCopies(RunState&) { return Phase("CheckBackupCopies"); }
int PrepareUndo(RunState&) { return Phase("PrepareUndo"); }
int RestoreFiles(RunState&) { return Phase("RestoreFiles"); }
int RemoveUpdateLeftovers(RunState&) { return Phase("RemoveUpdateLeftovers"); }
void RemoveSpareBackupCopies(const RunState&) {
  LogPrintf("[RemoveSpareBackupCopies]\n");
}
// No undo is ever unfinished here: asking is not a step of the update.
int UndoUnfinished(RunState&) { return 0; }

// The stand-ins' payload is sound: judging it is no step of their runs.
int ProvePayload(RunState&) { return 1; }

const PhaseSet kStandIns = {AssessInstallation, InstallationAtLevel, CheckFileSet,
                            RefuseBeforeTheRun,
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
                            UndoUnfinished,     ProvePayload};

}  // namespace

int main(int argc, char** argv) { return RunUpdate(argc, argv, kStandIns); }
