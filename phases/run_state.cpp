/*
 * Gives each run its own copy of ProductFileTable, so dropping a row changes that run alone.
 */
#include "phases/run_state.h"

RunState NewRunState(const std::string& installDir, const std::string& backupDir,
                     HMODULE payload) {
  RunState run;
  run.installDir = installDir;
  run.backupDir = backupDir;
  run.payload = payload;
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) run.fileTable[i] = ProductFileTable[i];
  return run;
}

void DropPatchEntry(RunState& run, int index) {
  if (index < 0 || index >= FILE_TABLE_SIZE) return;
  // The row itself stays, so the other rows keep their indexes.
  run.fileTable[index].resourceId = 0;
}
