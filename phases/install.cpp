// The installation phases: put the new files and the scripts in place, by
// copy or, where the system refuses the copy of a module it holds loaded,
// by module replacement.
#include "os/os2.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
#include "phases/phases.h"
#include "update/log.h"

int UpdateFiles(const char* installDir, const char* backupDir) {
  LogPrintf("Updating files....\n");
  int result = 1;
  for (int i = 0; i < FILE_TABLE_SIZE && result == 1; ++i) {
    const ManagedFile& row = FileTable[i];
    if (row.resourceId == 0) {
      LogPrintf("\tUpdating %s....no patch necessary\n", row.fileName);
      continue;
    }
    const std::string workCopy = WorkCopyPath(backupDir, row.fileName);
    const std::string installedPath = JoinPath(installDir, row.fileName);
    LogPrintf("\tUpdating %s....", row.fileName);

    // The work copy's attributes, as the engine made it; a read-only
    // installed file is left to module replacement.
    ClearFileAttributes(workCopy.c_str());
    if (DosCopy(workCopy.c_str(), installedPath.c_str(), DCPY_EXISTING) ==
        NO_ERROR) {
      LogPrintf("OK\n");
      continue;
    }
    const APIRET rc =
        DosReplaceModule(installedPath.c_str(), workCopy.c_str(), nullptr);
    if (rc == NO_ERROR) {
      LogPrintf("Replaced\n");
    } else {
      LogPrintf("replace error (%ld) occurred\n", static_cast<long>(rc));
      LogPrintf("\nFatal Error.  Could not copy or replace file %s.\n",
                installedPath.c_str());
      result = 0;
    }
  }
  // The work copies stay whatever the outcome: the recovery batch file
  // copies them when this phase fails.
  return result;
}

namespace {

// Export, install and remove one script; 1 when it is installed, 0 after
// reporting why not.
int UpdateScript(const char* installDir, const char* backupDir,
                 const ManagedFile& row) {
  const std::string tempPath = WorkCopyPath(backupDir, row.fileName);
  int absent = 0;  // an absent script fails like any other
  if (!ExportResource(row.resourceId, tempPath.c_str(), &absent)) {
    LogPrintf("Fatal Error.  Could not export file %s to directory %s.\n",
              row.fileName, backupDir);
    return 0;
  }
  if (!PathExists(tempPath)) {
    LogPrintf("Fatal Error.  Could not find file %s in directory %s.\n",
              row.fileName, backupDir);
    return 0;
  }

  const std::string installedPath = JoinPath(installDir, row.fileName);
  ClearFileAttributes(installedPath.c_str());
  LogPrintf("\tUpdating file [%s]....", row.fileName);

  int result = 1;
  if (DosCopy(tempPath.c_str(), installedPath.c_str(), DCPY_EXISTING) ==
      NO_ERROR) {
    LogPrintf("OK\n");
  } else if (DosReplaceModule(installedPath.c_str(), tempPath.c_str(),
                              nullptr) == NO_ERROR) {
    LogPrintf("Replaced\n");
  } else {
    LogPrintf("I/O error occurred\n");
    LogPrintf("Error.  Could not find copy or replace file %s.\n",
              row.fileName);
    result = 0;
  }
  DosDelete(tempPath.c_str());
  return result;
}

}  // namespace

int UpdateScripts(const char* installDir, const char* backupDir) {
  LogPrintf("Updating files....\n");
  int result = 1;
  for (int i = 0; i < SCRIPT_TABLE_SIZE && result == 1; ++i)
    result = UpdateScript(installDir, backupDir, ScriptTable[i]);
  return result;
}
