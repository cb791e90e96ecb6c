// What one run of the update, its check or its undo knows, in one object
// that the run makes once it has found the installation and hands to every
// phase: the directories, the rows still in the update, what was learned
// of each row's patch, how many files were put in place, and the module
// whose resources are the payload, with the engine that rebuilds its files.
// Nothing of a run outlives its state but the log, which stands for the
// console (console/log.h): a second run in one process (a test's) starts
// from a fresh state.
#ifndef MENDRO_PHASES_RUN_STATE_H_
#define MENDRO_PHASES_RUN_STATE_H_

#include <string>

#include "os/os2.h"
#include "phases/assessment.h"
#include "phases/file_table.h"
#include "phases/patch_memo.h"
#include "tvx/engine.h"

struct RunState {
  std::string installDir;  // C:\LUMENAR
  std::string backupDir;   // installDir\LEVEL_NAME
  // The module whose resources are the payload: the running executable.
  HMODULE payload = 0;
  // The product files; a row whose patch the payload lacks, or whose
  // installed file is missing, is taken out by DropPatchEntry.
  ManagedFile fileTable[FILE_TABLE_SIZE];
  // Where the installation stood before the run changed anything
  // (phases/assess.h), worked out once.
  Assessment assessment;
  // The rows that the revision check passed by because their file is not
  // installed.
  bool notInstalled[FILE_TABLE_SIZE] = {};
  // What the phases learned of each row's patch and work copy.
  PatchMemo memo;
  // The files that UpdateFiles and UpdateScripts put in place in this run.
  int placed = 0;
  // UpdateFiles stopped because the disk was full: more room and the same
  // run again finish the update, not the recovery batch file.
  bool stoppedOnFullDisk = false;
  // The patch engine that rebuilds the run's files: its progress, and the
  // result of its last apply, which the phases' error blocks report.
  TvxEngine engine;
};

// A run on the installation at installDir, with its backup directory
// backupDir and its payload in the module `payload`: every row in the
// update, nothing learned, nothing placed.
RunState NewRunState(const std::string& installDir, const std::string& backupDir,
                     HMODULE payload);

// Take row index out of the update. A copy of the row's file that an
// earlier run left in the backup directory is left to the backup phase,
// the one place that judges such a copy: it replaces it with a copy of the
// installed file, removes it when the file is not installed, and keeps it
// while an update cut short is finished (then it may be the only copy of
// the file's earlier revision).
void DropPatchEntry(RunState& run, int index);

#endif  // MENDRO_PHASES_RUN_STATE_H_
