#include "phases/check_mode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/log.h"
#include "console/messages.h"
#include "console/reason.h"
#include "os/host_reason.h"
#include "os/os2.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
#include "phases/resource_export.h"
#include "phases/safe_point.h"
#include "phases/update_marker.h"
#include "product/patch_row.h"
#include "tvx/crc32.h"
#include "tvx/tvx.h"

namespace {

enum class Revision {
  kNoPatch,   // the payload carries nothing for the row
  kOriginal,  // the revision the patch was made from; a script to replace
  kNew,       // the revision the update brings
  kMissing,
  kUnknown,   // neither: the update would refuse it
  kBusy,      // cannot be read, so its revision cannot be told
  kDamaged,   // the payload's resource for the row cannot be used
};

struct FileState {
  Revision revision;
  uint32_t crc = 0;  // of the installed file, when it was read
};

// An installed file open for reading, closed on every way out. Its error
// is that of the open, or of the first read that failed.
class InstalledFile {
 public:
  explicit InstalledFile(const std::string& path)
      : file_(OsFileOpen(path.c_str(), "rb")), error_(file_ ? 0 : errno) {
    errno = 0;
  }
  ~InstalledFile() {
    if (file_) std::fclose(file_);
  }
  InstalledFile(const InstalledFile&) = delete;
  InstalledFile& operator=(const InstalledFile&) = delete;

  std::FILE* get() const { return file_; }
  // Asked after the reads: 0 when the file was opened and read whole.
  int error() const {
    if (error_ == 0 && std::ferror(file_)) return errno != 0 ? errno : EIO;
    return error_;
  }

 private:
  std::FILE* file_;
  int error_;
};

// A file that exists but cannot be read is busy: its revision cannot be
// told. With `report` the system's reason goes to standard error.
bool ReadWhole(const std::string& path, const InstalledFile& file, bool report) {
  const int error = file.error();
  if (error == 0) return true;
  if (report) ReportErrno(path.c_str(), error);
  return false;
}

FileState SurveyProductFile(const RunState& run, const ManagedFile& row,
                            bool report) {
  LoadedResource patch(run.payload, row.resourceId);
  if (patch.absent()) return {Revision::kNoPatch};
  TvxHeadInfo head{};
  if (!patch.data() ||
      TVX_ReadHeadBuffer(patch.data(), patch.size(), &head) != TVX_HEAD_OK ||
      !PatchFitsRow(head.oldName, head.newName, head.newCrc, row.fileName))
    return {Revision::kDamaged};

  const std::string path = JoinPath(run.installDir.c_str(), row.fileName);
  if (!PathExists(path)) return {Revision::kMissing};
  InstalledFile file(path);
  const uint32_t crc = file.get() ? Crc32Stream(0, file.get()) : 0;
  if (!ReadWhole(path, file, report)) return {Revision::kBusy};
  if (crc == head.oldCrc) return {Revision::kOriginal, crc};
  if (crc == head.newCrc) return {Revision::kNew, crc};
  return {Revision::kUnknown, crc};
}

// True when the open file holds exactly the size bytes at data.
bool SameBytes(std::FILE* file, const void* data, size_t size) {
  std::string bytes(size + 1, '\0');
  const size_t got = std::fread(&bytes[0], 1, bytes.size(), file);
  return got == size && std::memcmp(bytes.data(), data, size) == 0;
}

FileState SurveyScript(const RunState& run, const ManagedFile& row,
                       bool report) {
  LoadedResource script(run.payload, row.resourceId);
  if (!script.data()) return {Revision::kDamaged};
  const std::string path = JoinPath(run.installDir.c_str(), row.fileName);
  if (!PathExists(path)) return {Revision::kMissing};
  InstalledFile file(path);
  const bool same = file.get() && SameBytes(file.get(), script.data(), script.size());
  if (!ReadWhole(path, file, report)) return {Revision::kBusy};
  return {same ? Revision::kNew : Revision::kOriginal};
}

// How the rows add up.
struct Tally {
  int original = 0;
  int updated = 0;   // product files already new
  int missing = 0;   // product files the payload patches
  int blockers = 0;  // unknown, busy or damaged: the update would stop
  bool scriptsNew = true;

  void AddProductFile(const FileState& s) {
    original += s.revision == Revision::kOriginal;
    updated += s.revision == Revision::kNew;
    missing += s.revision == Revision::kMissing;
    AddBlocker(s);
  }
  void AddScript(const FileState& s) {
    scriptsNew = scriptsNew && s.revision == Revision::kNew;
    AddBlocker(s);
  }
  void AddBlocker(const FileState& s) {
    blockers += s.revision == Revision::kUnknown ||
                s.revision == Revision::kBusy || s.revision == Revision::kDamaged;
  }
  bool AtLevel(bool unfinished) const {
    return !unfinished && blockers == 0 && original == 0 && missing == 0 &&
           updated > 0 && scriptsNew;
  }
  // Without the marker of an unfinished update, the revision check refuses
  // a file that is new already.
  bool WouldApply(bool unfinished) const {
    return blockers == 0 && (unfinished || updated == 0);
  }
};

void PrintState(const char* fileName, const FileState& s) {
  LogPrintf(MSG_CHECK_MODE_ROW, fileName);
  switch (s.revision) {
    case Revision::kNoPatch:
      LogPrintf(MSG_NO_PATCH_NECESSARY);
      break;
    case Revision::kOriginal:
      LogPrintf(MSG_INSTALLED_REVISION);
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
    case Revision::kBusy:
      LogPrintf(MSG_BUSY);
      break;
    case Revision::kDamaged:
      LogPrintf(MSG_DAMAGED_IN_MENDRO);
      break;
  }
}

// Prints the directory's line; true when files can be made, replaced and
// removed in it.
bool CheckWritable(const char* dir) {
  LogPrintf(MSG_CHECK_MODE_ROW, dir);
  const int error = OsDirectoryWriteError(dir);
  if (error == 0) {
    LogPrintf(MSG_OK);
    return true;
  }
  LogPrintf(MSG_NOT_WRITABLE);
  ReportErrno(dir, error);
  return false;
}

}  // namespace

CheckVerdict CheckFileSet(RunState& run) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  const bool unfinished = IsUpdateUnfinished(backupDir);
  Tally tally;
  LogPrintf(MSG_CHECK_MODE_HEADING);
  for (const ManagedFile& row : run.fileTable) {
    if (StopForInterrupt()) return CheckVerdict::kInterrupted;
    const FileState s = SurveyProductFile(run, row, true);
    PrintState(row.fileName, s);
    tally.AddProductFile(s);
  }
  for (const ManagedFile& row : ScriptTable) {
    if (StopForInterrupt()) return CheckVerdict::kInterrupted;
    const FileState s = SurveyScript(run, row, true);
    PrintState(row.fileName, s);
    tally.AddScript(s);
  }
  if (unfinished) LogPrintf(MSG_UPDATE_UNFINISHED_NOTE);
  // The update refuses to start until an undo begun earlier is finished.
  const bool undoing = IsUndoUnfinished(backupDir);
  if (undoing) LogPrintf(MSG_UNDO_UNFINISHED_NOTE);

  if (!undoing && tally.AtLevel(unfinished)) return CheckVerdict::kAtLevel;
  LogPrintf(MSG_WRITE_ACCESS_HEADING);
  bool writable = CheckWritable(installDir);
  if (PathExists(backupDir)) writable = CheckWritable(backupDir) && writable;
  return writable && !undoing && tally.WouldApply(unfinished) ? CheckVerdict::kWouldApply
                                                  : CheckVerdict::kWouldNotApply;
}

int InstallationAtLevel(RunState& run) {
  if (IsUpdateUnfinished(run.backupDir.c_str())) return 0;
  Tally tally;
  for (const ManagedFile& row : run.fileTable)
    tally.AddProductFile(SurveyProductFile(run, row, false));
  for (const ManagedFile& row : ScriptTable)
    tally.AddScript(SurveyScript(run, row, false));
  return tally.AtLevel(false) ? 1 : 0;
}
