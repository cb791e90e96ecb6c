// The six file-set phases, the recovery batch file and the clean-up.
// Every phase takes the run's state (its directories and the rows still in
// the update) and returns 1 to go on or 0 to stop the run.
#ifndef MENDRO_PHASES_PHASES_H_
#define MENDRO_PHASES_PHASES_H_

#include <string>

#include "phases/disk_full.h"
#include "phases/run_state.h"

int ExportFilePatches(RunState& run);
int CheckFileVersions(RunState& run);
int BackUpCurrentFiles(RunState& run);
int PatchFiles(RunState& run);
int UpdateFiles(RunState& run);
int UpdateScripts(RunState& run);
// How far UpdateFiles and UpdateScripts got in this run: the files they
// put in place, of all those the update puts in place (the product files
// with a patch, then the scripts). When UpdateFiles stops before it has
// replaced a file, and no earlier run had begun the update, it takes the
// recovery batch file and the marker away again: the update is then
// unfinished only once a file was replaced.
void FilesPutInPlace(const RunState& run, int* placed, int* total);

// Puts `source` in place of the installed file: by copy, or, where the
// system refuses the copy (a module it holds loaded, a read-only file), by
// module replacement; either way the file is the old one or the whole new
// one at every moment. Completes the row's line with "OK" or "Replaced",
// or with the replace error and the fatal line naming installedPath (the
// system's reason on standard error), then `reportDiskFull`'s lines, and
// returns 0; *diskFull (when given) then says whether the disk was full.
int PutFileInPlace(const std::string& source, const std::string& installedPath,
                   void (*reportDiskFull)(APIRET rc) = ReportIfDiskFull,
                   bool* diskFull = nullptr);

void WriteRecoveryBatch(const RunState& run);
// WriteRecoveryBatch, with the file and the folder that names it flushed
// to disk: false when a batch file is due and is not there whole and
// durable. An installation whose directory names no batch file can carry
// gets none, and true. On failure the system's reason goes to *reason
// (when given).
bool PlaceRecoveryBatch(const RunState& run, std::string* reason = nullptr);
// Where WriteRecoveryBatch puts the file: installDir\MENDRO<level>.CMD.
std::string RecoveryBatchPath(const char* installDir);
// Removes the batch file, if there is one, with its removal on disk: false
// when it could not be, with the system's reason in *reason (when given).
bool WithdrawRecoveryBatch(const char* installDir, std::string* reason = nullptr);
void DeleteWorkCopies(const RunState& run);
void DeletePatchFiles(const RunState& run);

#endif  // MENDRO_PHASES_PHASES_H_
