#include "phases/restore.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "console/log.h"
#include "console/messages.h"
#include "console/reason.h"
#include "os/os2.h"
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

// The header of the payload's patch for a row, read in memory.
enum class Patch { kAbsent, kDamaged, kRead };

Patch PatchHead(HMODULE payload, const ManagedFile& row, TvxHeadInfo* head) {
  LoadedResource patch(payload, row.resourceId);
  if (patch.absent()) return Patch::kAbsent;
  if (!patch.data() ||
      TVX_ReadHeadBuffer(patch.data(), patch.size(), head) != TVX_HEAD_OK)
    return Patch::kDamaged;
  return Patch::kRead;
}

enum class Installed { kMissing, kOriginal, kNew, kUnknown };

// The installed file's revision by its checksum; one that cannot be read
// has CRC 0 and is of no revision the patch knows.
Installed InstalledRevision(const std::string& path, const TvxHeadInfo& head) {
  if (!PathExists(path)) return Installed::kMissing;
  const uint32_t crc = Crc32File(path.c_str());
  if (crc == head.oldCrc) return Installed::kOriginal;
  if (crc == head.newCrc) return Installed::kNew;
  return Installed::kUnknown;
}

// The system's error when the file cannot be read to its end, else 0.
int ReadError(const std::string& path) {
  std::FILE* file = OsFileOpen(path.c_str(), "rb");
  if (!file) return errno;
  errno = 0;
  Crc32Stream(0, file);
  const int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  return error;
}

// A backup copy that cannot be read to its end: the row's line, the
// reason naming the file, and the system's reason on standard error; 1 when
// it can be read.
int ReadableOrReported(const std::string& backup) {
  const int error = ReadError(backup);
  if (error == 0) return 1;
  LogPrintf(MSG_READ_ERROR);
  LogPrintf(MSG_BACKUP_UNREADABLE, backup.c_str());
  ReportErrno(backup.c_str(), error);
  return 0;
}

int CheckProductFile(const RunState& run, const ManagedFile& row) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  TvxHeadInfo head{};
  const Patch patch = PatchHead(run.payload, row, &head);
  if (patch == Patch::kAbsent) {
    LogPrintf(MSG_CHECKING_NO_PATCH, row.fileName);
    return 1;
  }
  LogPrintf(MSG_CHECKING_ROW, row.fileName);
  if (patch == Patch::kDamaged) {
    LogPrintf(MSG_DAMAGED_IN_MENDRO);
    ReportResourceNotLoaded(row.resourceId);
    return 0;
  }
  const std::string backup = JoinPath(backupDir, row.fileName);
  switch (InstalledRevision(JoinPath(installDir, row.fileName), head)) {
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
  if (Crc32File(backup.c_str()) != head.oldCrc) {
    LogPrintf(MSG_DIFFERENCE_ERROR);
    LogPrintf(MSG_BACKUP_NOT_ORIGINAL, backup.c_str());
    return 0;
  }
  LogPrintf(MSG_OK);
  return 1;
}

int CheckScript(const char* backupDir, const ManagedFile& row) {
  LogPrintf(MSG_CHECKING_ROW, row.fileName);
  const std::string backup = JoinPath(backupDir, row.fileName);
  if (!PathExists(backup)) {
    LogPrintf(MSG_NO_BACKUP);
    return 1;
  }
  if (!ReadableOrReported(backup)) return 0;
  LogPrintf(MSG_OK);
  return 1;
}

int RestoreProductFile(const RunState& run, const ManagedFile& row) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  TvxHeadInfo head{};
  if (PatchHead(run.payload, row, &head) != Patch::kRead) {  // proven readable before
    LogPrintf(MSG_RESTORING_NO_PATCH, row.fileName);
    return 1;
  }
  LogPrintf(MSG_RESTORING_ROW, row.fileName);
  const std::string installed = JoinPath(installDir, row.fileName);
  const std::string backup = JoinPath(backupDir, row.fileName);
  const Installed revision = InstalledRevision(installed, head);
  // A file of the original revision is put back all the same when its
  // backup copy is sound: the copy also replaces whatever temporary file a
  // replacement cut short left beside it.
  if (revision == Installed::kOriginal &&
      !(PathExists(backup) && Crc32File(backup.c_str()) == head.oldCrc)) {
    LogPrintf(MSG_ALREADY_ORIGINAL);
    return 1;
  }
  if (revision == Installed::kMissing && !PathExists(backup)) {
    LogPrintf(MSG_NOT_FOUND);
    return 1;
  }
  return PutFileInPlace(backup, installed, ReportIfUndoDiskFull);
}

int RestoreScript(const char* installDir, const char* backupDir,
                  const ManagedFile& row) {
  LogPrintf(MSG_RESTORING_SCRIPT_ROW, row.fileName);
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
  for (const ManagedFile& row : run.fileTable) {
    TvxHeadInfo head{};
    if (PatchHead(run.payload, row, &head) == Patch::kRead &&
        InstalledRevision(JoinPath(run.installDir.c_str(), row.fileName), head) ==
            Installed::kNew)
      return 1;
  }
  return 0;
}

int CheckBackupCopies(RunState& run) {
  LogPrintf(MSG_CHECK_BACKUPS_HEADING);
  // Between two files, an interrupt stops the check; nothing is changed yet.
  for (const ManagedFile& row : run.fileTable)
    if (StopForInterrupt() || !CheckProductFile(run, row)) return 0;
  for (const ManagedFile& row : ScriptTable)
    if (StopForInterrupt() || !CheckScript(run.backupDir.c_str(), row)) return 0;
  return 1;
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
  // Between two files, an interrupt stops the undo; its marker stays for
  // the next run to finish it.
  for (const ManagedFile& row : run.fileTable)
    if (StopForInterrupt() || !RestoreProductFile(run, row)) return 0;
  for (const ManagedFile& row : ScriptTable)
    if (StopForInterrupt() || !RestoreScript(installDir, backupDir, row)) return 0;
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
  DosDeleteDir(JoinPath(backupDir, "PATCHED").c_str());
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
  // The removals on disk, then the directory's: a power cut after the run
  // leaves no backup directory that it emptied.
  if (OsFlushFile(backupDir) == NO_ERROR && DosDeleteDir(backupDir) == NO_ERROR)
    OsFlushFile(installDir);
}

int UndoUnfinished(RunState& run) {
  return IsUndoUnfinished(run.backupDir.c_str()) ? 1 : 0;
}
