// The backup and patch phases: copy the installed files and scripts into
// the backup directory, then rebuild every new file in the work directory
// from its backup copy and its patch.
#include <cerrno>

#include "console/log.h"
#include "console/messages.h"
#include "console/reason.h"
#include "os/os2.h"
#include "phases/backup_record.h"
#include "phases/disk_full.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
#include "phases/patch_error.h"
#include "phases/phases.h"
#include "phases/progress_interval.h"
#include "phases/safe_point.h"
#include "phases/update_marker.h"
#include "tvx/tvx.h"

namespace {

// A copy that an earlier run left for a file no longer installed: removed,
// even a read-only one. One that the system keeps all the same (in use) is
// of no account: the record names the file as absent, and the undo passes
// such a copy by.
void DeleteStaleCopy(const std::string& backupPath) {
  if (!PathExists(backupPath)) return;
  ClearFileAttributes(backupPath.c_str());
  DosDelete(backupPath.c_str());
}

// Copy one installed file over whatever an earlier run left at backupPath,
// even a read-only copy, and report the copy's result on the row's line.
// Returns 0 when an installed file could not be copied. The copy itself
// replaces the earlier one in a single step, so no failure leaves the row
// without either; until the installation phase the installed file itself
// is the original anyway. A copy that an earlier run left for a file that
// is not installed now goes (`keepExisting` aside): the undo would put back
// a file that was not there. It is no copy of anything the update will
// replace: no installed file is replaced before this phase has passed
// (the update's marker comes later), and its revision check has found
// every installed file of the revision its patch was made from. With
// keepExisting any copy already at backupPath is kept as it is: an update
// cut short made it, of the original, and the installed file may be new.
// The copy is not flushed to disk here: the record placed after the last
// row flushes the backup directory's names, the installation phase all the
// copies together before it replaces the first installed file.
int BackUpOne(const char* fileName, const std::string& installedPath,
              const std::string& backupPath, bool keepExisting) {
  LogPrintf(MSG_BACKING_UP_ROW, fileName);
  APIRET rc = ERROR_FILE_NOT_FOUND;
  if (keepExisting && PathExists(backupPath)) {
    rc = NO_ERROR;
  } else if (PathExists(installedPath)) {
    ClearFileAttributes(backupPath.c_str());
    rc = DosCopy(installedPath.c_str(), backupPath.c_str(),
                 DCPY_EXISTING | DCPY_UNFLUSHED);
  } else if (IsStaleCopy(installedPath, keepExisting)) {
    DeleteStaleCopy(backupPath);
  }
  if (rc == NO_ERROR) {
    LogPrintf(MSG_OK);
    return 1;
  }
  if (rc == ERROR_FILE_NOT_FOUND) {
    LogPrintf(MSG_NOT_FOUND);
    return 1;
  }
  LogPrintf(MSG_BACKUP_FAILED);
  ReportFailure(backupPath.c_str(), rc);
  // The stop's closing line: the run ends here, before any installed file
  // is replaced, and the file named is the one to see to.
  LogPrintf(MSG_BACKUP_STOP, installedPath.c_str());
  return 0;
}

}  // namespace

// Dropped rows are backed up too. The first installed file that cannot be
// backed up stops the phase, and with it the run, before any installed file
// is replaced. Last, the record of what each file was before the update,
// on disk before anything is replaced.
int BackUpCurrentFiles(RunState& run) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  LogPrintf(MSG_BACKUP_HEADING);
  // The copies of an update cut short hold the original revision, while
  // the installed files may be new already: those copies are kept, and so
  // is the record made with them.
  const bool keep = IsUpdateUnfinished(backupDir);
  int result = 1;
  for (int i = 0; i < FILE_TABLE_SIZE && result == 1; ++i) {
    if (StopForInterrupt()) return 0;
    const char* fileName = run.fileTable[i].fileName;
    result = BackUpOne(fileName, JoinPath(installDir, fileName),
                       JoinPath(backupDir, fileName), keep);
  }
  for (int i = 0; i < SCRIPT_TABLE_SIZE && result == 1; ++i) {
    if (StopForInterrupt()) return 0;
    result = BackUpOne(ScriptTable[i].fileName,
                       JoinPath(installDir, ScriptTable[i].fileName),
                       JoinPath(backupDir, ScriptTable[i].fileName), keep);
  }
  if (result != 1 || (keep && PathExists(BackupRecordPath(backupDir)))) return result;
  if (!PlaceBackupRecord(run, keep)) {
    // Only a run that begins the update can say so: one that finishes an
    // update cut short stands beside files replaced already, and the
    // run's closing lines say how to finish it.
    if (!keep) LogPrintf(MSG_NOTHING_CHANGED);
    return 0;
  }
  return 1;
}

namespace {

// Rebuild the work copy of row index; 1 when it is in place, 0 after
// reporting why not. The OLD file is always the backup copy, never the
// installed file. The header that the revision check remembered spares a
// read of the patch; a work copy that the engine proved is remembered as
// proven.
int PatchOne(RunState& run, int index) {
  const char* backupDir = run.backupDir.c_str();
  const ManagedFile& row = run.fileTable[index];
  const std::string oldPath = JoinPath(backupDir, row.fileName);
  const std::string newPath = WorkCopyPath(backupDir, row.fileName);
  const std::string patchPath = PatchFilePath(backupDir, row.fileName);
  LogPrintf(MSG_PATCHING_ROW, row.fileName);

  uint32_t newCrc = 0;
  uint32_t blockCount = 0;
  TvxHeadInfo head{};
  int16_t headResult = TVX_HEAD_OK;
  if (!run.memo.RememberedHead(index, &newCrc, &blockCount)) {
    headResult = TVX_ReadHead(patchPath.c_str(), &head);
    blockCount = head.blockCount;
  }
  if (headResult != TVX_HEAD_OK) {
    LogPrintf(MSG_READ_ERROR);
    LogPrintf(MSG_READ_PATCH_ERROR_BLOCK, headResult, patchPath.c_str(),
              TvxLastErrorText(run.engine));
    ReportUnreadablePatchHead(row, headResult);
    return 0;
  }

  TvxSetProgress(run.engine, ProgressDot, ProgressInterval(blockCount));
  // A work copy left by an earlier run is rebuilt, not trusted.
  run.memo.RememberWorkCopyProven(index, false);
  DosDelete(newPath.c_str());
  const TvxError rc =
      TvxApplyFile(run.engine, patchPath.c_str(), oldPath.c_str(), newPath.c_str());
  // Both results prove the work copy: built and checked, or found in place
  // with the checksum of NEW.
  run.memo.RememberWorkCopyProven(index, rc == TVX_OK || rc == TVX_ERR_ALREADY_PATCHED);
  if (rc == TVX_OK) {
    LogPrintf(MSG_OK);
    return 1;
  }
  if (rc == TVX_ERR_ALREADY_PATCHED) {
    LogPrintf(MSG_ALREADY_APPLIED);
    return 1;
  }
  ReportPatchError(rc, patchPath, TvxLastErrorText(run.engine));
  // The engine's code and text say what went wrong with the file; the
  // system's reason, when a read or write was refused, says why.
  const int error = run.engine.systemError;
  if (error != 0) {
    const std::string& file = run.engine.systemErrorFile == TvxFileRole::kNew   ? newPath
                              : run.engine.systemErrorFile == TvxFileRole::kOld ? oldPath
                                                                                : patchPath;
    ReportErrno(file.c_str(), error);
  }
  ReportIfDiskFullErrno(error);
  return 0;
}

}  // namespace

int PatchFiles(RunState& run) {
  const char* installDir = run.installDir.c_str();
  LogPrintf(MSG_PATCH_HEADING);
  // An update cut short left a recovery batch file that copies the very
  // work copies rebuilt below: it goes first, its removal on disk, so that
  // at no moment does it name a work copy half rebuilt. The installation
  // phase writes it again once every work copy is whole and on disk.
  std::string reason;
  if (!WithdrawRecoveryBatch(installDir, &reason)) {
    const std::string batch = RecoveryBatchPath(installDir);
    LogPrintf(MSG_CANNOT_REMOVE, batch.c_str());
    ReportPathReason(batch.c_str(), reason);
    return 0;
  }
  int result = 1;
  for (int i = 0; i < FILE_TABLE_SIZE && result == 1; ++i) {
    if (StopForInterrupt()) return 0;
    const ManagedFile& row = run.fileTable[i];
    if (row.resourceId == 0) {
      LogPrintf(MSG_PATCHING_NO_PATCH, row.fileName);
      continue;
    }
    result = PatchOne(run, i);
  }
  return result;
}
