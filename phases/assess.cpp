#include "phases/assess.h"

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
#include "phases/resource_export.h"
#include "phases/update_marker.h"
#include "phases/update_room.h"
#include "product/patch_ids.h"
#include "product/payload_rows.h"
#include "product/payload_verdict.h"
#include "tvx/crc32.h"

namespace {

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

RowStanding Unreadable(RowPayload payload, int error) {
  RowStanding s;
  s.revision = Revision::kUnreadable;
  s.payload = payload;
  s.error = error;
  return s;
}

RowStanding Row(Revision revision, RowPayload payload, uint32_t crc = 0) {
  RowStanding s;
  s.revision = revision;
  s.payload = payload;
  s.crc = crc;
  return s;
}

// The CRC-32 of the file at path read whole; false when it cannot be.
bool ReadCrc(const std::string& path, uint32_t* crc, int* error) {
  InstalledFile file(path);
  *crc = file.get() ? Crc32Stream(0, file.get()) : 0;
  *error = file.error();
  return *error == 0;
}

// The backup copy of the row's file: of an earlier level's revision, or of
// another, or missing; *choice the patch made from it, if any.
BackupCopy BackupCopyOf(const RunState& run, const ManagedFile& row,
                        const std::vector<LevelPatch>& patches, PatchChoice* choice) {
  const std::string path = JoinPath(run.backupDir.c_str(), row.fileName);
  if (!PathExists(path)) return BackupCopy::kMissing;
  uint32_t crc = 0;
  int error = 0;
  if (!ReadCrc(path, &crc, &error)) return BackupCopy::kOther;
  *choice = ChoosePatch(patches, crc);
  return OfAnEarlierLevel(*choice, NewRevisionHeldEarlier(row)) ? BackupCopy::kOriginal
                                                                : BackupCopy::kOther;
}

// The row's standing, and the patch the run applies for it: the one made
// from the installed revision, or, while an update cut short is being
// finished, from the backup copy the file is rebuilt from.
RowStanding AssessProductFile(const RunState& run, int index, bool updateUnfinished) {
  const ManagedFile& row = ProductFileTable[index];
  std::vector<LevelPatch> patches;
  uint32_t failed = row.resourceId;
  const RowPayload payload = RowPatchesOf(run.payload, index, &patches, &failed);
  RowStanding s;
  if (payload == RowPayload::kAbsent) s = Row(Revision::kNoPatch, payload);
  else if (payload != RowPayload::kSound) s = Row(Revision::kDamaged, payload);
  // A damaged row names the patch that is.
  s.patchId = failed;
  if (payload != RowPayload::kSound) return s;
  const std::string path = JoinPath(run.installDir.c_str(), row.fileName);
  if (!PathExists(path)) {
    s = Row(Revision::kMissing, payload);
    s.patchId = row.resourceId;
    return s;
  }
  uint32_t crc = 0;
  int error = 0;
  if (!ReadCrc(path, &crc, &error)) {
    s = Unreadable(payload, error);
    s.patchId = row.resourceId;
    return s;
  }
  const PatchChoice installed = ChoosePatch(patches, crc);
  s = Row(installed.revision, payload, crc);
  s.patchId = installed.resourceId;
  s.level = installed.fromLevel;
  s.newHeldEarlier = NewRevisionHeldEarlier(row);
  if (s.revision == Revision::kNew || s.revision == Revision::kOriginal) {
    PatchChoice copy{};
    s.backup = BackupCopyOf(run, row, patches, &copy);
    s.copyLevel = copy.fromLevel;
    // The file is rebuilt from the copy that an update cut short kept.
    if (updateUnfinished && s.copyLevel > 0) s.patchId = copy.resourceId;
  }
  return s;
}

// True when the open file holds exactly the size bytes at data.
bool SameBytes(std::FILE* file, const void* data, size_t size) {
  std::string bytes(size + 1, '\0');
  const size_t got = std::fread(&bytes[0], 1, bytes.size(), file);
  return got == size && std::memcmp(bytes.data(), data, size) == 0;
}

RowStanding AssessScript(const RunState& run, const ManagedFile& row) {
  const RowPayload payload = PayloadRowVerdict(run.payload, row, RowKind::kScript, nullptr);
  if (payload != RowPayload::kSound) return Row(Revision::kDamaged, payload);
  LoadedResource script(run.payload, row.resourceId);
  const std::string path = JoinPath(run.installDir.c_str(), row.fileName);
  if (!PathExists(path)) return Row(Revision::kMissing, RowPayload::kSound);
  InstalledFile file(path);
  const bool same = file.get() && SameBytes(file.get(), script.data(), script.size());
  if (file.error() != 0) return Unreadable(RowPayload::kSound, file.error());
  return Row(same ? Revision::kNew : Revision::kOriginal, RowPayload::kSound);
}

// Another run holds the installation when its lock cannot be taken now;
// a lock taken to ask is given back at once.
bool OtherRunHolds(const std::string& installDir) {
  ULONG lock = 0;
  const APIRET rc = OsTryLockDirectory(installDir.c_str(), &lock);
  if (rc == NO_ERROR) OsUnlockDirectory(lock);
  return rc == ERROR_SHARING_VIOLATION;
}

// Every row and script, whatever is asked of it.
template <typename Fn>
bool AnyRow(const Assessment& a, Fn fn) {
  for (const RowStanding& s : a.files)
    if (fn(s)) return true;
  for (const RowStanding& s : a.scripts)
    if (fn(s)) return true;
  return false;
}

bool IsUnloadable(const RowStanding& s) { return s.payload == RowPayload::kUnloadable; }

// Nothing to do: no update unfinished, every product file that the payload
// patches and that is installed carries the NEW checksum, at least one
// does, and every script is the payload's. A product file not installed
// does not keep the installation from the level (the update passes it by).
bool AtLevel(const Assessment& a) {
  if (a.updateUnfinished) return false;
  int updated = 0;
  for (const RowStanding& s : a.files) {
    if (s.revision == Revision::kNew) ++updated;
    else if (s.revision != Revision::kNoPatch && s.revision != Revision::kMissing) return false;
  }
  for (const RowStanding& s : a.scripts)
    if (s.revision != Revision::kNew) return false;
  return updated > 0;
}

// The first product row that the revision check refuses for its
// installed file; -1 for none, or when it stops first on a patch of this
// mendro that does not fit its row.
int FirstWrongRevision(const Assessment& a) {
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    if (a.files[i].revision == Revision::kDamaged) return -1;
    if (LeftAtNewRevision(a.files[i], a.updateUnfinished)) continue;
    if (!RevisionCheckTakes(a.files[i].revision, a.updateUnfinished)) return i;
  }
  return -1;
}

// While an update cut short is being finished, the backup copies made
// before are kept and every file is rebuilt from its copy: a file that is
// new already needs its copy of the revision its patch was made from, and
// a copy found beside an original file must be that revision too.
bool LacksItsOriginal(const RowStanding& s, bool updateUnfinished) {
  if (!updateUnfinished || LeftAtNewRevision(s, updateUnfinished)) return false;
  if (s.revision == Revision::kNew) return s.backup != BackupCopy::kOriginal;
  return s.revision == Revision::kOriginal && s.backup == BackupCopy::kOther;
}

void ReportUnreadable(const RunState& run, const ManagedFile& row, const RowStanding& s) {
  if (s.revision != Revision::kUnreadable) return;
  const std::string path = JoinPath(run.installDir.c_str(), row.fileName);
  LogPrintf(MSG_CANNOT_READ_INSTALLED, path.c_str());
  ReportErrno(path.c_str(), s.error);
}

void ReportNotWritable(const std::string& dir, int error) {
  if (error == 0) return;
  LogPrintf(MSG_CANNOT_WRITE_IN, dir.c_str());
  ReportErrno(dir.c_str(), error);
}

}  // namespace

RowPayload PayloadRowVerdict(HMODULE payload, const ManagedFile& row, RowKind kind,
                             TvxHeadInfo* head) {
  LoadedResource patch(payload, row.resourceId);
  if (kind == RowKind::kScript)
    return patch.data() ? RowPayload::kSound : RowPayload::kUnloadable;
  if (patch.absent()) return RowPayload::kAbsent;
  if (!patch.data()) return RowPayload::kUnloadable;
  // Fit for its row by the payload's own verdict on a patch, so that the
  // assessment passes no patch that the proof of the payload refuses.
  TvxHeadInfo read{};
  if (!PatchProblem(static_cast<const unsigned char*>(patch.data()), patch.size(),
                    row.fileName)
           .empty() ||
      TVX_ReadHeadBuffer(patch.data(), patch.size(), &read) != TVX_HEAD_OK)
    return RowPayload::kUnfit;
  if (head) *head = read;
  return RowPayload::kSound;
}

Revision RevisionOf(uint32_t crc, const TvxHeadInfo& head) {
  return ChoosePatch({{FIRST_LEVEL, 0, head.oldCrc, head.newCrc}}, crc).revision;
}

RowPayload RowPatchesOf(HMODULE payload, int index, std::vector<LevelPatch>* patches,
                        uint32_t* failedId) {
  patches->clear();
  const ManagedFile& row = ProductFileTable[index];
  const PayloadRow* promised = FindPayloadRow(PAYLOAD_RESOURCE_TYPE, row.resourceId);
  for (int level = FIRST_LEVEL; level < PAYLOAD_LEVEL_NUMBER; ++level) {
    // The patch from the installed revision is asked of every row: the
    // payload that lacks it carries nothing for the row.
    if (level > FIRST_LEVEL &&
        !(promised && PatchPromised(promised->revisions, level, PAYLOAD_LEVEL_NUMBER)))
      continue;
    const ManagedFile patchRow{PatchId(row.resourceId, level), row.fileName};
    TvxHeadInfo head{};
    RowPayload verdict = PayloadRowVerdict(payload, patchRow, RowKind::kPatch, &head);
    if (verdict == RowPayload::kAbsent && level == FIRST_LEVEL) return verdict;
    if (verdict == RowPayload::kAbsent) verdict = RowPayload::kUnloadable;
    if (verdict != RowPayload::kSound) {
      if (failedId) *failedId = patchRow.resourceId;
      return verdict;
    }
    patches->push_back({level, patchRow.resourceId, head.oldCrc, head.newCrc});
  }
  return RowPayload::kSound;
}

bool NewRevisionHeldEarlier(const ManagedFile& row) {
  const PayloadRow* promised = FindPayloadRow(PAYLOAD_RESOURCE_TYPE, row.resourceId);
  return promised && NewRevisionHeldEarlier(promised->revisions, PAYLOAD_LEVEL_NUMBER);
}

bool LeftAtNewRevision(const RowStanding& s, bool updateUnfinished) {
  return s.revision == Revision::kNew && s.newHeldEarlier &&
         !(updateUnfinished && s.copyLevel > 0);
}

bool RevisionCheckTakes(Revision revision, bool updateUnfinished) {
  switch (revision) {
    case Revision::kNoPatch:
    case Revision::kOriginal:
    case Revision::kMissing:
      return true;
    case Revision::kNew:
      return updateUnfinished;
    case Revision::kUnknown:
    case Revision::kUnreadable:
    case Revision::kDamaged:
      break;
  }
  return false;
}

void AssessInstallation(RunState& run, LockProbe probe) {
  Assessment& a = run.assessment;
  a = Assessment{};
  const char* backupDir = run.backupDir.c_str();
  a.updateUnfinished = IsUpdateUnfinished(backupDir);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    a.files[i] = AssessProductFile(run, i, a.updateUnfinished);
    // The run applies the chosen patch; a file it leaves as it is has none.
    run.fileTable[i].resourceId =
        LeftAtNewRevision(a.files[i], a.updateUnfinished) ? 0 : a.files[i].patchId;
  }
  for (int i = 0; i < SCRIPT_TABLE_SIZE; ++i) a.scripts[i] = AssessScript(run, ScriptTable[i]);
  a.undoUnfinished = IsUndoUnfinished(backupDir);
  a.otherRunHolds = probe == LockProbe::kProbe && OtherRunHolds(run.installDir);
  a.room = RoomForUpdate(run, &a.roomRow);
  a.installWriteError = OsDirectoryWriteError(run.installDir.c_str());
  a.backupExists = PathExists(run.backupDir);
  a.backupWriteError = a.backupExists ? OsDirectoryWriteError(backupDir) : 0;
  const std::string workDir = WorkDirPath(backupDir);
  a.workExists = a.backupWriteError == 0 && PathExists(workDir);
  a.workWriteError = a.workExists ? OsDirectoryWriteError(workDir.c_str()) : 0;
  a.made = true;
}

Standing StandingOf(const Assessment& a) {
  if (a.undoUnfinished) return Standing::kUndoUnfinished;
  if (a.otherRunHolds) return Standing::kOtherRun;
  if (AnyRow(a, IsUnloadable) || a.room == Room::kUnloadablePatch)
    return Standing::kDamagedPayload;
  if (AnyRow(a, [](const RowStanding& s) { return s.revision == Revision::kUnreadable; }))
    return Standing::kUnreadable;
  for (const RowStanding& s : a.files)
    if (LacksItsOriginal(s, a.updateUnfinished)) return Standing::kBackupNotOriginal;
  if (AtLevel(a)) return Standing::kAtLevel;
  if (a.installWriteError != 0 || a.backupWriteError != 0 || a.workWriteError != 0)
    return Standing::kNotWritable;
  if (a.room == Room::kTooLittle) return Standing::kNoRoom;
  if (AnyRow(a, [](const RowStanding& s) { return s.payload == RowPayload::kUnfit; }))
    return Standing::kUnfitPatch;
  if (FirstWrongRevision(a) >= 0) return Standing::kWrongRevision;
  return Standing::kWouldApply;
}

bool RefusedBeforeTheRun(Standing standing) {
  switch (standing) {
    case Standing::kUndoUnfinished:
    case Standing::kDamagedPayload:
    case Standing::kUnreadable:
    case Standing::kBackupNotOriginal:
    case Standing::kNotWritable:
    case Standing::kNoRoom:
      return true;
    case Standing::kWouldApply:
    case Standing::kOtherRun:
    case Standing::kAtLevel:
    case Standing::kUnfitPatch:
    case Standing::kWrongRevision:
      break;
  }
  return false;
}

void ReportRefusals(const RunState& run) {
  const Assessment& a = run.assessment;
  for (int i = 0; i < FILE_TABLE_SIZE; ++i)
    if (IsUnloadable(a.files[i])) ReportPayloadFileNotLoaded(run.fileTable[i]);
  if (a.room == Room::kUnloadablePatch && !IsUnloadable(a.files[a.roomRow]))
    ReportPayloadFileNotLoaded(run.fileTable[a.roomRow]);
  for (int i = 0; i < SCRIPT_TABLE_SIZE; ++i)
    if (IsUnloadable(a.scripts[i])) ReportPayloadFileNotLoaded(ScriptTable[i]);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) ReportUnreadable(run, run.fileTable[i], a.files[i]);
  for (int i = 0; i < SCRIPT_TABLE_SIZE; ++i) ReportUnreadable(run, ScriptTable[i], a.scripts[i]);
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    if (!LacksItsOriginal(a.files[i], a.updateUnfinished)) continue;
    const std::string copy = JoinPath(run.backupDir.c_str(), run.fileTable[i].fileName);
    LogPrintf(a.files[i].backup == BackupCopy::kMissing ? MSG_BACKUP_GONE : MSG_BACKUP_NOT_ORIGINAL,
              copy.c_str());
  }
  // An installation at the level is not written to.
  if (StandingOf(a) == Standing::kAtLevel) return;
  ReportNotWritable(run.installDir, a.installWriteError);
  ReportNotWritable(run.backupDir, a.backupWriteError);
  ReportNotWritable(WorkDirPath(run.backupDir.c_str()), a.workWriteError);
  if (a.room == Room::kTooLittle) LogPrintf(MSG_NO_ROOM_FOR_UPDATE);
}

void ReportRevisionRefused(const RunState& run) {
  const int row = FirstWrongRevision(run.assessment);
  if (row >= 0) LogPrintf(MSG_WRONG_REVISION, run.fileTable[row].fileName);
}
