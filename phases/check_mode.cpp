/*
 * Prints where an installation stands and turns the same assessment into a verdict. Both entry
 * points first make sure that run.assessment is there; the rows, the notes and the standing are
 * then taken from it. CheckFileSet prints the rows and notes, and StandingOf decides whether write
 * access and refusals follow. InstallationAtLevel asks StandingOf alone and prints nothing itself.
 */
#include "phases/check_mode.h"

#include "console/log.h"
#include "console/messages.h"
#include "phases/assess.h"
#include "phases/file_table.h"
#include "phases/safe_point.h"
#include "product/levels.h"

namespace {

void PrintRow(const char* fileName, const RowStanding& s) {
  LogPrintf(MSG_CHECK_MODE_ROW, fileName);
  switch (s.revision) {
    case Revision::kNoPatch:
      LogPrintf(MSG_NO_PATCH_NECESSARY);
      break;
    case Revision::kOriginal:
      // A script to replace has no level.
      if (s.level > FIRST_LEVEL) LogPrintf(MSG_AT_EARLIER_LEVEL, s.level);
      else LogPrintf(MSG_INSTALLED_REVISION);
      break;
    case Revision::kNew:
      LogPrintf(MSG_ALREADY_NEW);
      break;
    case Revision::kMissing:
      LogPrintf(MSG_MISSING);
      break;
    case Revision::kUnknown:
      LogPrintf(MSG_UNKNOWN_REVISION, static_cast<unsigned long>(s.crc));
      break;
    case Revision::kUnreadable:
      LogPrintf(MSG_CANNOT_BE_READ);
      break;
    case Revision::kDamaged:
      LogPrintf(MSG_DAMAGED_IN_MENDRO);
      break;
  }
}

// The directory's line: whether files can be made, replaced and removed
// in it (the reason follows with the refusals).
void PrintWriteAccess(const std::string& dir, int error) {
  LogPrintf(MSG_CHECK_MODE_ROW, dir.c_str());
  LogPrintf(error == 0 ? MSG_OK : MSG_NOT_WRITABLE);
}

// An assessment already made is kept as it stands, so what the run found earlier is what gets
// printed, and the lock probe is not repeated from here.
void MakeAssessment(RunState& run) {
  if (!run.assessment.made) AssessInstallation(run, LockProbe::kProbe);
}

}  // namespace

CheckVerdict CheckFileSet(RunState& run) {
  MakeAssessment(run);
  const Assessment& a = run.assessment;
  LogPrintf(MSG_CHECK_MODE_HEADING);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    // Asked before each row, so an interrupt never leaves a row's name without its answer.
    if (StopForInterrupt()) return CheckVerdict::kInterrupted;
    PrintRow(run.fileTable[i].fileName, a.files[i]);
  }
  for (int i = 0; i < SCRIPT_TABLE_SIZE; ++i) {
    if (StopForInterrupt()) return CheckVerdict::kInterrupted;
    PrintRow(ScriptTable[i].fileName, a.scripts[i]);
  }
  if (a.updateUnfinished) LogPrintf(MSG_UPDATE_UNFINISHED_NOTE);
  // The update refuses to start until an undo begun earlier is finished.
  if (a.undoUnfinished) LogPrintf(MSG_UNDO_UNFINISHED_NOTE);
  // What the files say now may not be what that run leaves.
  if (a.otherRunHolds) LogPrintf(MSG_OTHER_RUN_NOTE, run.installDir.c_str());

  const Standing standing = StandingOf(a);
  // An update with nothing to do needs no write access, so the directories and refusals are left
  // out; the notes above are printed even then.
  if (standing == Standing::kAtLevel) return CheckVerdict::kAtLevel;
  if (StopForInterrupt()) return CheckVerdict::kInterrupted;
  LogPrintf(MSG_WRITE_ACCESS_HEADING);
  PrintWriteAccess(run.installDir, a.installWriteError);
  // A backup or work directory gets a line only when it exists; without them the installation
  // directory stands alone.
  if (a.backupExists) PrintWriteAccess(run.backupDir, a.backupWriteError);
  if (a.workExists)
    PrintWriteAccess(WorkDirPath(run.backupDir.c_str()), a.workWriteError);
  ReportRefusals(run);
  if (!RefusedBeforeTheRun(standing)) ReportRevisionRefused(run);
  // kAtLevel has returned above, so every other standing but kWouldApply ends as kWouldNotApply.
  return standing == Standing::kWouldApply ? CheckVerdict::kWouldApply
                                           : CheckVerdict::kWouldNotApply;
}

int InstallationAtLevel(RunState& run) {
  MakeAssessment(run);
  return StandingOf(run.assessment) == Standing::kAtLevel ? 1 : 0;
}
