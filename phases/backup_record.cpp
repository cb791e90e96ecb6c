#include "phases/backup_record.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/log.h"
#include "console/messages.h"
#include "console/reason.h"
#include "os/os2.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
#include "tvx/crc32.h"

namespace {

// The record's lines: "NAME SIZE CRC" (CRC in eight hex digits) for a file
// that was installed, "NAME absent" for one that was not.
constexpr char kAbsent[] = "absent";

std::string Upper(const char* name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The file's size, and whether it is there at all.
bool SizeOf(const std::string& path, uint32_t* size) {
  FILESTATUS3 status{};
  if (DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status) != NO_ERROR)
    return false;
  *size = status.cbFile;
  return true;
}

// A file was installed before the update when it has a backup copy and,
// unless the copies are an update's cut short, is installed now: a copy
// that the system kept for a file no longer installed is stale.
bool WriteLine(std::FILE* file, const RunState& run, const char* fileName,
               bool updateUnfinished) {
  const std::string copy = JoinPath(run.backupDir.c_str(), fileName);
  uint32_t size = 0;
  if (!SizeOf(copy, &size) ||
      IsStaleCopy(JoinPath(run.installDir.c_str(), fileName), updateUnfinished))
    return std::fprintf(file, "%s %s\n", fileName, kAbsent) > 0;
  return std::fprintf(file, "%s %lu %08lX\n", fileName, static_cast<unsigned long>(size),
                      static_cast<unsigned long>(Crc32File(copy.c_str()))) > 0;
}

}  // namespace

bool IsStaleCopy(const std::string& installedPath, bool updateUnfinished) {
  return !updateUnfinished && !PathExists(installedPath);
}

std::string BackupRecordPath(const char* backupDir) {
  return JoinPath(backupDir, "BACKUP.LST");
}

BackupRecord BackupRecord::Read(const char* backupDir) {
  BackupRecord record;
  const std::string path = BackupRecordPath(backupDir);
  errno = 0;
  std::FILE* file = OsFileOpen(path.c_str(), "rb");
  if (!file) {
    if (PathExists(path)) record.readError_ = errno != 0 ? errno : EIO;
    return record;
  }
  std::string text;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    record.readError_ = error != 0 ? error : EIO;
    return record;
  }
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line this mendro does not write tells nothing.
    const size_t first = line.find(' ');
    if (first == std::string::npos || first == 0) continue;
    const std::string name = line.substr(0, first);
    const std::string rest = line.substr(first + 1);
    RecordedFile entry;
    const size_t second = rest.find(' ');
    if (rest == kAbsent) {
      entry.kind = RecordedFile::kAbsent;
    } else if (second != std::string::npos && second > 0 && rest.size() - second == 9) {
      char* sizeEnd = nullptr;
      char* crcEnd = nullptr;
      entry.size = static_cast<uint32_t>(std::strtoul(rest.c_str(), &sizeEnd, 10));
      entry.crc = static_cast<uint32_t>(std::strtoul(rest.c_str() + second + 1, &crcEnd, 16));
      if (sizeEnd != rest.c_str() + second || *crcEnd != '\0') continue;
      entry.kind = RecordedFile::kPresent;
    } else {
      continue;
    }
    record.files_[Upper(name.c_str())] = entry;
  }
  return record;
}

RecordedFile BackupRecord::Of(const char* fileName) const {
  const auto found = files_.find(Upper(fileName));
  return found == files_.end() ? RecordedFile{} : found->second;
}

bool PlaceBackupRecord(const RunState& run, bool updateUnfinished) {
  const char* backupDir = run.backupDir.c_str();
  const std::string path = BackupRecordPath(backupDir);
  errno = 0;
  std::FILE* file = OsFileOpen(path.c_str(), "w");
  bool written = file != nullptr;
  for (int i = 0; written && i < FILE_TABLE_SIZE; ++i)
    written = WriteLine(file, run, run.fileTable[i].fileName, updateUnfinished);
  for (int i = 0; written && i < SCRIPT_TABLE_SIZE; ++i)
    written = WriteLine(file, run, ScriptTable[i].fileName, updateUnfinished);
  // Closing puts the record in place whole, or leaves the earlier one.
  if (file && std::fclose(file) != 0) written = false;
  const int error = errno != 0 ? errno : EIO;
  APIRET rc = NO_ERROR;
  if (written) rc = OsFlushFile(path.c_str());
  if (written && rc == NO_ERROR) return true;
  LogPrintf(MSG_NOT_ON_DISK, path.c_str());
  if (!written) ReportErrno(path.c_str(), error);
  else ReportFailure(path.c_str(), rc);
  return false;
}

bool MatchesRecord(const RecordedFile& recorded, const std::string& path) {
  if (recorded.kind != RecordedFile::kPresent) return true;
  uint32_t size = 0;
  return SizeOf(path, &size) && size == recorded.size &&
         Crc32File(path.c_str()) == recorded.crc;
}
