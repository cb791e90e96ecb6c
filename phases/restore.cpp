#include "phases/restore.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/log.h"
#include "console/messages.h"
#include "console/reason.h"
#include "os/host_reason.h"
#include "os/os2.h"
#include "phases/assess.h"
#include "phases/backup_record.h"
#include "phases/disk_full.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
#include "phases/phases.h"
#include "phases/resource_export.h"
#include "phases/safe_point.h"
#include "phases/update_marker.h"
#include "tvx/crc32.h"
#include "tvx/tvx.h"

namespace {

enum class Installed { kMissing, kOriginal, kNew, kUnknown };

// The installed file's revision by its checksum, against the row's patches
// from every earlier level (phases/patch_choice.h); one that cannot be
// read has CRC 0 and is of no revision the patches know.
Installed InstalledRevision(const std::string& path, const std::vector<LevelPatch>& patches) {
  if (!PathExists(path)) return Installed::kMissing;
  switch (ChoosePatch(patches, Crc32File(path.c_str())).revision) {
    case Revision::kOriginal:
      return Installed::kOriginal;
    case Revision::kNew:
      return Installed::kNew;
    default:
      return Installed::kUnknown;
  }
}

// A backup copy of another revision than the one the update replaced.
int ReportNotOriginal(const std::string& backup) {
  LogPrintf(MSG_DIFFERENCE_ERROR);
  LogPrintf(MSG_BACKUP_NOT_ORIGINAL, backup.c_str());
  return 0;
}

// A backup copy that cannot be read to its end: the row's line, the
// reason naming the file, and the system's reason on standard error; 1 when
// it can be read.
int ReadableOrReported(const std::string& backup) {
  const int error = FileReadError(backup);
  if (error == 0) return 1;
  LogPrintf(MSG_READ_ERROR);
  LogPrintf(MSG_BACKUP_UNREADABLE, backup.c_str());
  ReportErrno(backup.c_str(), error);
  return 0;
}

// Is the backup copy the revision the update replaced: of an earlier
// level's revision (phases/patch_choice.h), whatever level was installed,
// and of the size and checksum that the backup's record holds for it?
bool IsOriginalCopy(const std::string& backup, int index, const std::vector<LevelPatch>& patches,
                    const RecordedFile& recorded) {
  return OfAnEarlierLevel(ChoosePatch(patches, Crc32File(backup.c_str())),
                          NewRevisionHeldEarlier(ProductFileTable[index])) &&
         MatchesRecord(recorded, backup);
}

// A file that the backup's record has as not installed before the update,
// and that is not installed now: the undo has nothing to put back, and a
// copy found for it is not of this update.
bool AbsentBefore(const BackupRecord& record, const ManagedFile& row, Installed revision) {
  return revision == Installed::kMissing && record.WasAbsent(row.fileName);
}

int CheckProductFile(const RunState& run, const BackupRecord& record, int index) {
  const ManagedFile& row = ProductFileTable[index];
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  std::vector<LevelPatch> patches;
  uint32_t failed = row.resourceId;
  const RowPayload payload = RowPatchesOf(run.payload, index, &patches, &failed);
  if (payload == RowPayload::kAbsent) {
    LogPrintf(MSG_CHECKING_NO_PATCH, row.fileName);
    return 1;
  }
  LogPrintf(MSG_CHECKING_ROW, row.fileName);
  if (payload != RowPayload::kSound) {
    LogPrintf(MSG_DAMAGED_IN_MENDRO);
    ReportResourceNotLoaded(failed);
    return 0;
  }
  const std::string backup = JoinPath(backupDir, row.fileName);
  const Installed revision = InstalledRevision(JoinPath(installDir, row.fileName), patches);
  if (AbsentBefore(record, row, revision)) {
    LogPrintf(MSG_NOT_INSTALLED_BEFORE);
    return 1;
  }
  switch (revision) {
    case Installed::kOriginal:
      LogPrintf(MSG_OK);
      return 1;
    case Installed::kUnknown:
      LogPrintf(MSG_DIFFERENCE_ERROR);
      LogPrintf(MSG_NEITHER_REVISION, row.fileName);
      return 0;
    case Installed::kMissing:
      if (!PathExists(backup)) {
        LogPrintf(MSG_NOT_FOUND);
        return 1;
      }
      break;
    case Installed::kNew:
      if (!PathExists(backup)) {
        LogPrintf(MSG_BACKUP_MISSING);
        LogPrintf(MSG_BACKUP_GONE, backup.c_str());
        return 0;
      }
      break;
  }
  if (!ReadableOrReported(backup)) return 0;
  if (!IsOriginalCopy(backup, index, patches, record.Of(row.fileName))) return ReportNotOriginal(backup);
  LogPrintf(MSG_OK);
  return 1;
}

// A script that was not installed before the update is removed; one that
// was has its copy, whole and of the size and checksum recorded for it. A
// script the record does not know of (kept before records were) may have
// a copy, readable whole, or none.
int CheckScript(const char* backupDir, const BackupRecord& record, const ManagedFile& row) {
  LogPrintf(MSG_CHECKING_ROW, row.fileName);
  const RecordedFile recorded = record.Of(row.fileName);
  if (recorded.kind == RecordedFile::kAbsent) {
    LogPrintf(MSG_NOT_INSTALLED_BEFORE);
    return 1;
  }
  const std::string backup = JoinPath(backupDir, row.fileName);
  if (!PathExists(backup)) {
    if (recorded.kind == RecordedFile::kUnknown) {
      LogPrintf(MSG_NO_BACKUP);
      return 1;
    }
    LogPrintf(MSG_BACKUP_MISSING);
    LogPrintf(MSG_BACKUP_GONE, backup.c_str());
    return 0;
  }
  if (!ReadableOrReported(backup)) return 0;
  if (!MatchesRecord(recorded, backup)) return ReportNotOriginal(backup);
  LogPrintf(MSG_OK);
  return 1;
}

// Every directory the undo writes in can be written: 0 after naming the
// first that cannot (the system's reason on standard error).
int CheckWritable(const RunState& run) {
  // A backup directory that is not there is not written in.
  const bool hasBackupDir = PathExists(run.backupDir);
  for (const std::string* dir : {&run.installDir, &run.backupDir}) {
    if (dir == &run.backupDir && !hasBackupDir) continue;
    const int error = OsDirectoryWriteError(dir->c_str());
    if (error == 0) continue;
    LogPrintf(MSG_DIRECTORY_NOT_WRITABLE, dir->c_str());
    ReportErrno(dir->c_str(), error);
    return 0;
  }
  return 1;
}

int RestoreProductFile(const RunState& run, const BackupRecord& record, int index) {
  const ManagedFile& row = ProductFileTable[index];
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  std::vector<LevelPatch> patches;
  // Proven sound before.
  if (RowPatchesOf(run.payload, index, &patches) != RowPayload::kSound) {
    LogPrintf(MSG_RESTORING_NO_PATCH, row.fileName);
    return 1;
  }
  LogPrintf(MSG_RESTORING_ROW, row.fileName);
  const std::string installed = JoinPath(installDir, row.fileName);
  const std::string backup = JoinPath(backupDir, row.fileName);
  const Installed revision = InstalledRevision(installed, patches);
  if (AbsentBefore(record, row, revision)) {
    LogPrintf(MSG_NOT_INSTALLED_BEFORE);
    return 1;
  }
  // A file of the original revision is put back all the same when its
  // backup copy is sound: the copy also replaces whatever temporary file a
  // replacement cut short left beside it.
  if (revision == Installed::kOriginal &&
      !(PathExists(backup) && IsOriginalCopy(backup, index, patches, record.Of(row.fileName)))) {
    LogPrintf(MSG_ALREADY_ORIGINAL);
    return 1;
  }
  if (revision == Installed::kMissing && !PathExists(backup)) {
    LogPrintf(MSG_NOT_FOUND);
    return 1;
  }
  return PutFileInPlace(backup, installed, ReportIfUndoDiskFull);
}

// A script that the update added goes, its removal on disk with the
// directory's flush after the last file; 0 after naming it when it cannot.
int RemoveAddedScript(const std::string& installed) {
  if (!PathExists(installed)) {
    LogPrintf(MSG_NOT_INSTALLED_BEFORE);
    return 1;
  }
  ClearFileAttributes(installed.c_str());
  if (const APIRET rc = DosDelete(installed.c_str())) {
    LogPrintf(MSG_NOT_REMOVED);
    LogPrintf(MSG_CANNOT_DELETE, installed.c_str());
    ReportFailure(installed.c_str(), rc);
    return 0;
  }
  LogPrintf(MSG_REMOVED_ADDED);
  return 1;
}

int RestoreScript(const char* installDir, const char* backupDir, const BackupRecord& record,
                  const ManagedFile& row) {
  LogPrintf(MSG_RESTORING_SCRIPT_ROW, row.fileName);
  if (record.WasAbsent(row.fileName)) return RemoveAddedScript(JoinPath(installDir, row.fileName));
  const std::string backup = JoinPath(backupDir, row.fileName);
  if (!PathExists(backup)) {
    LogPrintf(MSG_LEFT_AS_IT_IS);
    return 1;
  }
  return PutFileInPlace(backup, JoinPath(installDir, row.fileName), ReportIfUndoDiskFull);
}

// The fatal line for a file the undo could not make sure of, with the
// system's reason for `rc` when the failing call gave one.
int ReportUnsure(const std::string& path, APIRET rc = NO_ERROR) {
  LogPrintf(MSG_FILE_NOT_ON_DISK, path.c_str());
  if (rc != NO_ERROR) ReportFailure(path.c_str(), rc);
  return 0;
}

// Does the installed file hold the bytes of its backup copy?
bool SameAsInstalled(const std::string& backup, const std::string& installed) {
  return PathExists(installed) &&
         Crc32File(backup.c_str()) == Crc32File(installed.c_str());
}

void RemoveBackupCopies(const char* installDir, const char* backupDir,
                        const ManagedFile* rows, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string backup = JoinPath(backupDir, rows[i].fileName);
    if (!PathExists(backup) ||
        !SameAsInstalled(backup, JoinPath(installDir, rows[i].fileName)))
      continue;
    ClearFileAttributes(backup.c_str());
    DosDelete(backup.c_str());
  }
}

// Removes the undo's marker: the removals before it on disk first, so that
// a power cut cannot bring back an update's marker without the undo's; its
// own on disk before the caller goes on, so that the undo is never marked
// unfinished without the backup copies it would prove. The result code of
// the step that failed, with its path in *failed.
APIRET RemoveUndoMarker(const char* backupDir, std::string* failed) {
  const std::string marker = UndoMarkerPath(backupDir);
  *failed = backupDir;
  if (const APIRET rc = OsFlushFile(backupDir)) return rc;
  *failed = marker;
  if (const APIRET rc = DosDelete(marker.c_str())) return rc;
  *failed = backupDir;
  return OsFlushFile(backupDir);
}

}  // namespace

int InstallationHasUpdate(RunState& run) {
  const char* backupDir = run.backupDir.c_str();
  if (IsUndoUnfinished(backupDir) || IsUpdateUnfinished(backupDir)) return 1;
  const BackupRecord record = BackupRecord::Read(backupDir);
  // A record that cannot be read may be the only account of what the
  // update changed: the undo's check says so, and nothing takes it away as
  // a spare.
  if (record.readError() != 0) return 1;
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    const ManagedFile& row = ProductFileTable[i];
    std::vector<LevelPatch> patches;
    if (RowPatchesOf(run.payload, i, &patches) != RowPayload::kSound ||
        InstalledRevision(JoinPath(run.installDir.c_str(), row.fileName), patches) !=
            Installed::kNew)
      continue;
    // A new revision that an earlier level holds too shows the update only
    // where the update recorded the file's copy.
    if (!NewRevisionHeldEarlier(row) || record.Of(row.fileName).kind == RecordedFile::kPresent)
      return 1;
  }
  return 0;
}

int CheckBackupCopies(RunState& run) {
  LogPrintf(MSG_CHECK_BACKUPS_HEADING);
  const BackupRecord record = BackupRecord::Read(run.backupDir.c_str());
  if (const int error = record.readError()) {
    const std::string path = BackupRecordPath(run.backupDir.c_str());
    LogPrintf(MSG_BACKUP_RECORD_UNREADABLE, path.c_str());
    ReportErrno(path.c_str(), error);
    return 0;
  }
  // Between two files, an interrupt stops the check; nothing is changed yet.
  for (int i = 0; i < FILE_TABLE_SIZE; ++i)
    if (StopForInterrupt() || !CheckProductFile(run, record, i)) return 0;
  for (const ManagedFile& row : ScriptTable)
    if (StopForInterrupt() || !CheckScript(run.backupDir.c_str(), record, row)) return 0;
  return CheckWritable(run);
}

int PrepareUndo(RunState& run) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  std::string reason;
  if (!MarkUndoUnfinished(backupDir, &reason)) {
    ReportUnsure(UndoMarkerPath(backupDir));
    ReportPathReason(UndoMarkerPath(backupDir).c_str(), reason);
    return 0;
  }
  if (!WithdrawRecoveryBatch(installDir, &reason)) {
    ReportUnsure(RecoveryBatchPath(installDir));
    ReportPathReason(RecoveryBatchPath(installDir).c_str(), reason);
    return 0;
  }
  return 1;
}

int RestoreFiles(RunState& run) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  LogPrintf(MSG_RESTORE_HEADING);
  const BackupRecord record = BackupRecord::Read(backupDir);
  // Between two files, an interrupt stops the undo; its marker stays for
  // the next run to finish it.
  for (int i = 0; i < FILE_TABLE_SIZE; ++i)
    if (StopForInterrupt() || !RestoreProductFile(run, record, i)) return 0;
  for (const ManagedFile& row : ScriptTable)
    if (StopForInterrupt() || !RestoreScript(installDir, backupDir, record, row)) return 0;
  // The copies put the files in place without flushing their directory:
  // that is done once, here, before the undo counts them back.
  if (const APIRET rc = OsFlushFile(installDir)) return ReportUnsure(installDir, rc);
  return 1;
}

int RemoveUpdateLeftovers(RunState& run) {
  const char* backupDir = run.backupDir.c_str();
  // The update's work files: patches, rebuilt files, scripts' temporary
  // copies; then the work directory and the update's marker.
  DeleteWorkCopies(run);
  for (const ManagedFile& row : ScriptTable)
    DosDelete(WorkCopyPath(backupDir, row.fileName).c_str());
  DeletePatchFiles(run);
  DosDeleteDir(WorkDirPath(backupDir).c_str());
  DosDelete(UpdateMarkerPath(backupDir).c_str());
  std::string failed;
  if (const APIRET rc = RemoveUndoMarker(backupDir, &failed)) {
    LogPrintf(MSG_CANNOT_DELETE, UndoMarkerPath(backupDir).c_str());
    ReportFailure(failed.c_str(), rc);
    return 0;
  }
  return 1;
}

void RemoveSpareBackupCopies(const RunState& run) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  if (!PathExists(backupDir)) return;
  RemoveBackupCopies(installDir, backupDir, run.fileTable, FILE_TABLE_SIZE);
  RemoveBackupCopies(installDir, backupDir, ScriptTable, SCRIPT_TABLE_SIZE);
  // No file is at the level: what the record says of the files before the
  // update is of no use to any undo. It goes with the copies, after the
  // undo's marker: an undo cut short before then still reads it.
  DosDelete(BackupRecordPath(backupDir).c_str());
  // The removals on disk, then the directory's: a power cut after the run
  // leaves no backup directory that it emptied.
  if (OsFlushFile(backupDir) == NO_ERROR && DosDeleteDir(backupDir) == NO_ERROR)
    OsFlushFile(installDir);
}

int UndoUnfinished(RunState& run) {
  return IsUndoUnfinished(run.backupDir.c_str()) ? 1 : 0;
}
