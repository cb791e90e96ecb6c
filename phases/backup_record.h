// The backup's record: what each managed file was before the update, kept
// in the backup directory beside the copies. For a file that was installed
// it holds the size and CRC-32 of the copy made of it; for one that was
// not, that it was absent. The undo reads it to prove each copy whole and
// of its file (the patches record OLD's checksum but not its size, and
// nothing at all of a script's earlier text), and to remove what the
// update added: a script that was not installed before.
#ifndef MENDRO_PHASES_BACKUP_RECORD_H_
#define MENDRO_PHASES_BACKUP_RECORD_H_

#include <cstdint>
#include <map>
#include <string>

#include "phases/run_state.h"

// backupDir\BACKUP.LST
std::string BackupRecordPath(const char* backupDir);

// What the record says of one file.
struct RecordedFile {
  enum Kind { kUnknown, kAbsent, kPresent } kind = kUnknown;
  uint32_t size = 0;  // kPresent: the backup copy's size and CRC-32
  uint32_t crc = 0;
};

class BackupRecord {
 public:
  // The record in backupDir; one that is missing knows no file (every
  // file kUnknown), as before any record was kept. One that is there but
  // cannot be read whole knows no file either, and readError() says why.
  static BackupRecord Read(const char* backupDir);

  // The errno of a record that is there and cannot be read; 0 for one read
  // whole or for none. The undo refuses on it rather than take the update's
  // additions for files that were there before.
  int readError() const { return readError_; }

  RecordedFile Of(const char* fileName) const;
  // Was the file absent before the update?
  bool WasAbsent(const char* fileName) const { return Of(fileName).kind == RecordedFile::kAbsent; }

 private:
  std::map<std::string, RecordedFile> files_;  // by upper-case name
  int readError_ = 0;
};

// Is a copy in the backup directory, of the file at installedPath, stale:
// left by an earlier run of a file that is not installed now? Never while
// an update cut short is finished (`updateUnfinished`): its copies are of
// the original revision, and the installed file may have gone since. The
// one judgement of such a copy, for the backup phase that removes it and
// for the record that has its file as absent.
bool IsStaleCopy(const std::string& installedPath, bool updateUnfinished);

// Writes the record of the backup copies in the backup directory, as the
// backup phase has just left them: each product file and script that has
// a copy there with its size and CRC-32, every other as absent; unless
// `updateUnfinished` (the copies are an update's cut short, and a file may
// have gone since), also a file not installed now counts as absent. The record
// replaces an earlier one in one step and is on disk, name included, when
// the call returns true; false after naming the file (the system's reason
// on standard error), the earlier record, if any, as it was.
bool PlaceBackupRecord(const RunState& run, bool updateUnfinished);

// Does the copy at `path` have the size and CRC-32 that the record holds
// for it? True where the record holds none (a file it does not know of,
// or one it has as absent).
bool MatchesRecord(const RecordedFile& recorded, const std::string& path);

#endif  // MENDRO_PHASES_BACKUP_RECORD_H_
