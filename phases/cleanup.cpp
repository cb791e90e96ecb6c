// Deleting the work files. Every row is tried whatever its resource id;
// missing files and refused deletions pass silently.
#include "os/os2.h"
#include "phases/file_table.h"
#include "phases/phases.h"

void DeletePatchFiles(const RunState& run) {
  const char* backupDir = run.backupDir.c_str();
  for (const ManagedFile& row : run.fileTable)
    DosDelete(PatchFilePath(backupDir, row.fileName).c_str());
  // The deletions in the work directory reach the disk before the run
  // removes the directory, so that its removal, once flushed, is whole.
  OsFlushFile(WorkDirPath(backupDir).c_str());
}

void DeleteWorkCopies(const RunState& run) {
  // Attributes are not cleared first.
  for (const ManagedFile& row : run.fileTable)
    DosDelete(WorkCopyPath(run.backupDir.c_str(), row.fileName).c_str());
}
