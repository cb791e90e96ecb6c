// The first two phases: export the patches into the work directory, then
// prove that every installed file is the revision its patch was made from
// (or, while an update cut short is being finished, the one it builds).
#include "console/log.h"
#include "console/messages.h"
#include "console/reason.h"
#include "phases/assess.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
#include "phases/patch_error.h"
#include "phases/phases.h"
#include "phases/resource_export.h"
#include "phases/safe_point.h"
#include "phases/update_marker.h"
#include "product/patch_row.h"
#include "tvx/crc32.h"
#include "tvx/tvx.h"

// Every resource the run uses is loaded here once and proven against its
// checksum: the patches as they are exported, the scripts after them.
int ExportFilePatches(RunState& run) {
  const char* backupDir = run.backupDir.c_str();
  LogPrintf(MSG_EXPORT_HEADING);
  // The patches are written anew: nothing known of the old ones holds.
  run.memo.Forget();
  int result = 1;
  for (int i = 0; i < FILE_TABLE_SIZE && result == 1; ++i) {
    if (StopForInterrupt()) return 0;
    const ManagedFile& row = run.fileTable[i];
    const std::string patchPath = PatchFilePath(backupDir, row.fileName);
    LogPrintf(MSG_EXPORTING_ROW, row.fileName);

    int absent = 0, damaged = 0;
    result = ExportResource(run.payload, row.resourceId, patchPath.c_str(), &absent,
                            &damaged);
    if (result) {
      LogPrintf(MSG_OK);
    } else if (absent) {
      // The payload carries no patch: the file stays as it is.
      LogPrintf(MSG_NO_PATCH_NECESSARY);
      result = 1;
      DropPatchEntry(run, i);
    } else {
      LogPrintf(MSG_IO_ERROR);
      // Not the installation's fault, nor the disk's: this program's.
      if (damaged) ReportDamagedPayload(row);
    }
  }
  // The scripts are installed whole at the end of the run, after the
  // product files; proving their resources now stops a damaged payload
  // before any installed file is touched.
  for (int i = 0; i < SCRIPT_TABLE_SIZE && result == 1; ++i)
    result = ProveResource(run.payload, ScriptTable[i]);
  return result;
}

namespace {

// The block that stops the update when an installed file is not the
// revision the patch expects.
void ReportWrongRevision(const char* fileName) {
  LogPrintf(MSG_DIFFERENCE_ERROR);
  LogPrintf(MSG_WRONG_REVISION_ALERT);
  LogPrintf(MSG_WRONG_REVISION, fileName);
  LogPrintf(MSG_WRONG_REVISION_ADVICE);
  LogPrintf(MSG_PRIVATE_FIXES_ADVICE);
}

// The block that stops the update when the payload holds a patch that
// does not fit its row (product/patch_row.h): the installation is not at
// fault, this program is. A patch bound under another row's id would
// otherwise be taken for a wrong revision of the user's file.
void ReportPatchUnfitForRow(const ManagedFile& row, const TvxHeadInfo& head,
                            const std::string& patchPath) {
  LogPrintf(MSG_WRONG_PATCH);
  if (!IsRowFileName(head.oldName, row.fileName) ||
      !IsRowFileName(head.newName, row.fileName))
    LogPrintf(MSG_PATCH_FOR_OTHER_FILE, row.fileName, static_cast<long>(row.resourceId),
              patchPath.c_str(), head.oldName, head.newName);
  else
    LogPrintf(MSG_PATCH_WITHOUT_NEW_CRC, row.fileName, static_cast<long>(row.resourceId),
              patchPath.c_str());
  LogPrintf(MSG_WRONG_PAYLOAD);
}


}  // namespace

int CheckFileVersions(RunState& run) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  LogPrintf(MSG_CHECK_HEADING);
  // An update cut short has put some new files in place already; they are
  // of the proper revision for finishing it, and for nothing else.
  const bool unfinished = IsUpdateUnfinished(backupDir);
  int result = 1;
  for (int i = 0; i < FILE_TABLE_SIZE && result == 1; ++i) {
    if (StopForInterrupt()) return 0;
    const ManagedFile& row = run.fileTable[i];
    if (row.resourceId == 0) {
      LogPrintf(MSG_CHECKING_NO_PATCH, row.fileName);
      continue;
    }
    LogPrintf(MSG_CHECKING_ROW, row.fileName);
    const std::string installedPath = JoinPath(installDir, row.fileName);
    const std::string patchPath = PatchFilePath(backupDir, row.fileName);

    // The header is read first, so a damaged or missing patch stops the
    // phase even when the installed file is missing too.
    TvxHeadInfo head{};
    const int16_t headResult = TVX_ReadHead(patchPath.c_str(), &head);
    if (headResult == TVX_HEAD_OK) run.memo.RememberHead(i, head);
    if (headResult != TVX_HEAD_OK) {
      // The engine's text is that of its last apply, not of the header read.
      LogPrintf(MSG_READ_ERROR);
      LogPrintf(MSG_READ_HEAD_ERROR, headResult, patchPath.c_str(),
                TvxLastErrorText(run.engine));
      ReportUnreadablePatchHead(row, headResult);
      result = 0;
    } else if (!PatchFitsRow(head.oldName, head.newName, head.newCrc,
                             row.fileName)) {
      ReportPatchUnfitForRow(row, head, patchPath);
      result = 0;
    } else if (!PathExists(installedPath)) {
      LogPrintf(MSG_FILE_NOT_PROCESSED);
      DropPatchEntry(run, i);
      run.notInstalled[i] = true;
    } else if (RevisionCheckTakes(RevisionOf(Crc32File(installedPath.c_str()), head),
                                  unfinished)) {
      LogPrintf(MSG_OK);
    } else {
      // An unreadable installed file has CRC 0 and lands here as well: the
      // system's reason then says why its revision could not be told.
      ReportWrongRevision(row.fileName);
      if (const int error = FileReadError(installedPath)) ReportErrno(installedPath.c_str(), error);
      result = 0;
    }
  }
  return result;
}
