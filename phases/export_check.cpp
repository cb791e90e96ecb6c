// The first two phases: export the patches into the work directory, then
// prove that every installed file is the revision its patch was made from
// (or, while an update cut short is being finished, the one it builds).
#include "console/log.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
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
  LogPrintf("Exporting file patches....\n");
  // The patches are written anew: nothing known of the old ones holds.
  run.memo.Forget();
  int result = 1;
  for (int i = 0; i < FILE_TABLE_SIZE && result == 1; ++i) {
    if (StopForInterrupt()) return 0;
    const ManagedFile& row = run.fileTable[i];
    const std::string patchPath = PatchFilePath(backupDir, row.fileName);
    LogPrintf("\tExporting patch for file %s....", row.fileName);

    int absent = 0;
    result = ExportResource(run.payload, row.resourceId, patchPath.c_str(), &absent);
    if (result) {
      LogPrintf("OK\n");
    } else if (absent) {
      // The payload carries no patch: the file stays as it is.
      LogPrintf("no patch necessary\n");
      result = 1;
      DropPatchEntry(run, i);
    } else {
      LogPrintf("I/O error occurred\n");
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
  LogPrintf("difference error occurred\n");
  LogPrintf("\a\n\nAn unrecoverable error occurred.\n\n");
  LogPrintf("The file '%s' is not the proper revision.\n", fileName);
  LogPrintf(
      "The proper version of Lumenar is not installed to apply this "
      "mendro.\n\n");
  LogPrintf(
      "If you have previously applied any private fixes for Lumenar,\nyou "
      "must restore the previous versions of files before proceeding.\n\n");
}

// The block that stops the update when the payload holds a patch that
// does not fit its row (product/patch_row.h): the installation is not at
// fault, this program is. A patch bound under another row's id would
// otherwise be taken for a wrong revision of the user's file.
void ReportPatchUnfitForRow(const ManagedFile& row, const TvxHeadInfo& head,
                            const std::string& patchPath) {
  LogPrintf("wrong patch\n");
  if (!IsRowFileName(head.oldName, row.fileName) ||
      !IsRowFileName(head.newName, row.fileName))
    LogPrintf(
        "\nFatal error.  The patch of %s (resource %ld, %s) is made from '%s' "
        "for '%s'.\n",
        row.fileName, static_cast<long>(row.resourceId), patchPath.c_str(),
        head.oldName, head.newName);
  else
    LogPrintf(
        "\nFatal error.  The patch of %s (resource %ld, %s) records NEW "
        "checksum 00000000, which no installable file has.\n",
        row.fileName, static_cast<long>(row.resourceId), patchPath.c_str());
  LogPrintf("This mendro was built with a wrong payload.\n\n");
}

bool IsProperRevision(uint32_t installedCrc, const TvxHeadInfo& head,
                      bool updateUnfinished) {
  return installedCrc == head.oldCrc ||
         (updateUnfinished && installedCrc == head.newCrc);
}

}  // namespace

int CheckFileVersions(RunState& run) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  LogPrintf("Checking file versions....\n");
  // An update cut short has put some new files in place already; they are
  // of the proper revision for finishing it, and for nothing else.
  const bool unfinished = IsUpdateUnfinished(backupDir);
  int result = 1;
  for (int i = 0; i < FILE_TABLE_SIZE && result == 1; ++i) {
    if (StopForInterrupt()) return 0;
    const ManagedFile& row = run.fileTable[i];
    if (row.resourceId == 0) {
      LogPrintf("\tChecking %s....no patch necessary\n", row.fileName);
      continue;
    }
    LogPrintf("\tChecking %s....", row.fileName);
    const std::string installedPath = JoinPath(installDir, row.fileName);
    const std::string patchPath = PatchFilePath(backupDir, row.fileName);

    // The header is read first, so a damaged or missing patch stops the
    // phase even when the installed file is missing too.
    TvxHeadInfo head{};
    const int16_t headResult = TVX_ReadHead(patchPath.c_str(), &head);
    if (headResult == TVX_HEAD_OK) run.memo.RememberHead(i, head);
    if (headResult != TVX_HEAD_OK) {
      // The engine's text is that of its last apply, not of the header read.
      LogPrintf("read error occurred\n");
      LogPrintf("\nError, TVX_ReadHead() %d, %s, error '%s'\n", headResult,
                patchPath.c_str(), TvxLastErrorText(run.engine));
      result = 0;
    } else if (!PatchFitsRow(head.oldName, head.newName, head.newCrc,
                             row.fileName)) {
      ReportPatchUnfitForRow(row, head, patchPath);
      result = 0;
    } else if (!PathExists(installedPath)) {
      LogPrintf("file not processed\n");
      DropPatchEntry(run, i);
    } else if (IsProperRevision(Crc32File(installedPath.c_str()), head,
                                unfinished)) {
      LogPrintf("OK\n");
    } else {
      // An unreadable installed file has CRC 0 and lands here as well.
      ReportWrongRevision(row.fileName);
      result = 0;
    }
  }
  return result;
}
