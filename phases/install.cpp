// The installation phases: put the new files and the scripts in place, by
// copy or, where the system refuses the copy of a module it holds loaded,
// by module replacement.
#include <string>
#include <vector>

#include "console/log.h"
#include "console/messages.h"
#include "console/reason.h"
#include "os/host_reason.h"
#include "os/os2.h"
#include "phases/disk_full.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
#include "phases/patch_error.h"
#include "phases/phases.h"
#include "phases/resource_export.h"
#include "phases/safe_point.h"
#include "phases/update_marker.h"
#include "tvx/crc32.h"
#include "tvx/tvx.h"

namespace {

void AddBackupCopies(const char* backupDir, const ManagedFile* rows,
                     int count, std::vector<std::string>* files) {
  for (int i = 0; i < count; ++i) {
    const std::string backup = JoinPath(backupDir, rows[i].fileName);
    if (PathExists(backup)) files->push_back(backup);
  }
}

// The files that putting files in place relies on: every backup copy
// there is (among them the originals of the files about to be replaced),
// then every work copy.
std::vector<std::string> FilesReliedOn(const RunState& run) {
  const char* backupDir = run.backupDir.c_str();
  std::vector<std::string> files;
  AddBackupCopies(backupDir, run.fileTable, FILE_TABLE_SIZE, &files);
  AddBackupCopies(backupDir, ScriptTable, SCRIPT_TABLE_SIZE, &files);
  for (const ManagedFile& row : run.fileTable)
    if (row.resourceId != 0) files.push_back(WorkCopyPath(backupDir, row.fileName));
  return files;
}

// Makes sure of everything that putting files in place relies on, before
// the first is replaced: the backup copies and the work copies, and the
// directories that name them, are on disk (the files flushed together,
// then each directory once for all of them), the recovery batch file is in
// place, and the update is marked unfinished, so that a run cut short at
// any later point can be finished by the batch file or by running the
// update again. On failure returns the path that could not be made sure
// of, and the system's reason where the system gave one; nothing may be
// replaced.
bool PrepareReplacements(const RunState& run, std::string* failedPath,
                         std::string* reason) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  const std::vector<std::string> files = FilesReliedOn(run);
  std::vector<PCSZ> paths;
  for (const std::string& file : files) paths.push_back(file.c_str());
  ULONG failed = 0;
  if (const APIRET rc = OsFlushFilesData(paths.data(), ULONG(paths.size()), &failed)) {
    *failedPath = files[failed];
    *reason = OsFailureText(rc);
    return false;
  }
  // Each with the directory that names it: the work directory, then the
  // backup directory (the backup copies' names) and the installation's.
  const std::string directories[] = {std::string(backupDir) + "\\PATCHED",
                                     backupDir};
  for (const std::string& path : directories) {
    if (const APIRET rc = OsFlushFile(path.c_str())) {
      *failedPath = path;
      *reason = OsFailureText(rc);
      return false;
    }
  }
  // As when the phase fails; a name that no batch file can carry gets none.
  if (!PlaceRecoveryBatch(run, reason)) {
    *failedPath = RecoveryBatchPath(installDir);
    return false;
  }
  if (!MarkUpdateUnfinished(backupDir, reason)) {
    *failedPath = UpdateMarkerPath(backupDir);
    return false;
  }
  return true;
}

// The work copy carries the checksum its patch records for NEW: read back,
// with the header the revision check remembered or read anew.
bool WorkCopyHasNewsChecksum(const RunState& run, int index,
                             const std::string& workCopy,
                             const std::string& patchPath) {
  uint32_t newCrc = 0;
  uint32_t blockCount = 0;
  if (!run.memo.RememberedHead(index, &newCrc, &blockCount)) {
    TvxHeadInfo head{};
    if (TVX_ReadHead(patchPath.c_str(), &head) != TVX_HEAD_OK) return false;
    newCrc = head.newCrc;
  }
  return Crc32File(workCopy.c_str()) == newCrc;
}

// Is the work copy of row index the very file its patch builds? Asked
// right before the copy is put in place; a copy that its rebuild in this
// run proved is not read again. A work copy that is not is deleted, so
// that neither this run nor the recovery batch file installs it.
bool ProveWorkCopy(const RunState& run, int index) {
  const char* backupDir = run.backupDir.c_str();
  const ManagedFile& row = run.fileTable[index];
  const std::string workCopy = WorkCopyPath(backupDir, row.fileName);
  const std::string patchPath = PatchFilePath(backupDir, row.fileName);
  if (run.memo.WorkCopyProven(index) ||
      WorkCopyHasNewsChecksum(run, index, workCopy, patchPath))
    return true;
  DosDelete(workCopy.c_str());
  ReportPatchError(TVX_ERR_NEW_CORRUPT, patchPath, TVX_ErrorText(TVX_ERR_NEW_CORRUPT));
  return false;
}

// All the files that the update puts in place: the product files with a
// patch, then the scripts.
int FilesOfTheUpdate(const RunState& run) {
  int total = SCRIPT_TABLE_SIZE;
  for (const ManagedFile& row : run.fileTable) total += row.resourceId != 0;
  return total;
}

// The phase stops before this run has replaced any file. When no earlier
// run had begun the update either, the recovery batch file and the marker
// that this run placed go again, their removal on disk, the marker last:
// the installation is then as it was before the run, and nothing says
// otherwise. False when they stay.
bool WithdrawUnusedPreparations(const RunState& run, bool begunEarlier) {
  if (begunEarlier || run.placed > 0) return false;
  if (!WithdrawRecoveryBatch(run.installDir.c_str())) return false;
  ClearUnfinishedUpdate(run.backupDir.c_str());
  return true;
}

}  // namespace

void FilesPutInPlace(const RunState& run, int* placed, int* total) {
  *placed = run.placed;
  *total = FilesOfTheUpdate(run);
}

int PutFileInPlace(const std::string& source, const std::string& installedPath,
                   void (*reportDiskFull)(APIRET rc), bool* diskFull) {
  const APIRET copied = DosCopy(source.c_str(), installedPath.c_str(), DCPY_EXISTING);
  if (copied == NO_ERROR) {
    LogPrintf(MSG_OK);
    return 1;
  }
  const APIRET rc = DosReplaceModule(installedPath.c_str(), source.c_str(), nullptr);
  if (rc == NO_ERROR) {
    LogPrintf(MSG_REPLACED);
    return 1;
  }
  LogPrintf(MSG_REPLACE_ERROR, static_cast<long>(rc));
  LogPrintf(MSG_CANNOT_REPLACE, installedPath.c_str());
  ReportFailure(installedPath.c_str(), rc);
  const APIRET failure = IsDiskFull(copied) ? copied : rc;
  reportDiskFull(failure);
  if (diskFull) *diskFull = IsDiskFull(failure);
  return 0;
}

int UpdateFiles(RunState& run) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  LogPrintf(MSG_UPDATE_HEADING);
  run.placed = 0;
  if (StopForInterrupt()) return 0;
  // An update that an earlier run began has replaced files already.
  const bool begunEarlier = IsUpdateUnfinished(backupDir);
  std::string unsure, reason;
  if (!PrepareReplacements(run, &unsure, &reason)) {
    LogPrintf(MSG_NOT_ON_DISK, unsure.c_str());
    if (!reason.empty()) ReportPathReason(unsure.c_str(), reason);
    WithdrawUnusedPreparations(run, begunEarlier);
    return 0;
  }
  int result = 1;
  for (int i = 0; i < FILE_TABLE_SIZE && result == 1; ++i) {
    if (StopForInterrupt()) {
      result = 0;
      break;
    }
    const ManagedFile& row = run.fileTable[i];
    if (row.resourceId == 0) {
      LogPrintf(MSG_UPDATING_NO_PATCH, row.fileName);
      continue;
    }
    const std::string workCopy = WorkCopyPath(backupDir, row.fileName);
    const std::string installedPath = JoinPath(installDir, row.fileName);
    LogPrintf(MSG_UPDATING_ROW, row.fileName);
    if (!ProveWorkCopy(run, i)) {
      result = 0;
      break;
    }

    // The work copy's attributes, as the engine made it; a read-only
    // installed file is left to module replacement.
    ClearFileAttributes(workCopy.c_str());
    result = PutFileInPlace(workCopy, installedPath, ReportIfDiskFull, &run.stoppedOnFullDisk);
    if (result) ++run.placed;
  }
  // The work copies stay whatever the outcome: the recovery batch file
  // copies them when this phase fails. Once every file is in place, the
  // batch file has nothing left to do.
  if (result)
    DosDelete(RecoveryBatchPath(installDir).c_str());
  else
    WithdrawUnusedPreparations(run, begunEarlier);
  return result;
}

namespace {

// Export, install and remove one script; 1 when it is installed, 0 after
// reporting why not.
int UpdateScript(const RunState& run, const ManagedFile& row) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  const std::string tempPath = WorkCopyPath(backupDir, row.fileName);
  int absent = 0;  // an absent script fails like any other
  if (!ExportResource(run.payload, row.resourceId, tempPath.c_str(), &absent)) {
    LogPrintf(MSG_CANNOT_EXPORT_SCRIPT, row.fileName, backupDir);
    return 0;
  }
  if (!PathExists(tempPath)) {
    LogPrintf(MSG_SCRIPT_NOT_EXPORTED, row.fileName, backupDir);
    return 0;
  }

  const std::string installedPath = JoinPath(installDir, row.fileName);
  ClearFileAttributes(installedPath.c_str());
  LogPrintf(MSG_UPDATING_SCRIPT_ROW, row.fileName);

  int result = 1;
  const APIRET copied = DosCopy(tempPath.c_str(), installedPath.c_str(), DCPY_EXISTING);
  APIRET replaced = NO_ERROR;
  if (copied == NO_ERROR) {
    LogPrintf(MSG_OK);
  } else if ((replaced = DosReplaceModule(installedPath.c_str(), tempPath.c_str(),
                                          nullptr)) == NO_ERROR) {
    LogPrintf(MSG_REPLACED);
  } else {
    LogPrintf(MSG_IO_ERROR);
    LogPrintf(MSG_CANNOT_REPLACE_SCRIPT, row.fileName);
    ReportFailure(installedPath.c_str(), replaced);
    ReportIfDiskFull(IsDiskFull(copied) ? copied : replaced);
    result = 0;
  }
  DosDelete(tempPath.c_str());
  return result;
}

}  // namespace

int UpdateScripts(RunState& run) {
  const char* installDir = run.installDir.c_str();
  LogPrintf(MSG_UPDATE_HEADING);
  int result = 1;
  for (int i = 0; i < SCRIPT_TABLE_SIZE && result == 1; ++i) {
    if (StopForInterrupt()) return 0;
    result = UpdateScript(run, ScriptTable[i]);
    run.placed += result;
  }
  // The copies put the new files and scripts in place without flushing
  // their directory: that is done once, here, before the run counts itself
  // finished. A run that cannot is not finished, and the next one is.
  if (result) {
    if (const APIRET rc = OsFlushFile(installDir)) {
      LogPrintf(MSG_NOT_ON_DISK, installDir);
      ReportFailure(installDir, rc);
      result = 0;
    }
  }
  return result;
}
