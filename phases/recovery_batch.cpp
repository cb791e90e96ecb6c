// The recovery batch file: when the new files could not be put in place,
// it copies them from the work directory into the installation later, from
// a system started without the product running.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/host_reason.h"
#include "os/os2.h"
#include "phases/batch_path.h"
#include "phases/file_status.h"
#include "phases/file_table.h"
#include "phases/phases.h"
#include "product/levels.h"

namespace {

// The whole file, with "\n" line ends (text mode stores them as CR LF):
// a group of three lines and an empty one per row still in the update,
// then the trailer that reports a failed copy.
std::string RecoveryBatchText(const RunState& run) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  std::string text;
  for (const ManagedFile& row : run.fileTable) {
    if (row.resourceId == 0) continue;
    const std::string workCopy = BatchArgument(WorkCopyPath(backupDir, row.fileName));
    const std::string installed = BatchArgument(JoinPath(installDir, row.fileName));
    text += "COPY " + workCopy + " " + installed + "\n";
    text += "if errorlevel 1 goto error\n";
    text += "ERASE " + workCopy + "\n\n";
  }
  text +=
      "goto end\n\n"
      ":error\n"
      "echo.\n"
      "echo Fatal error copying file occurred.\n"
      "echo.\n\n"
      ":end\n";
  return text;
}

// Does the file at path hold exactly `text` as text mode stores it?
bool HoldsText(const std::string& path, const std::string& text) {
  std::string stored;
  for (char c : text) {
    if (c == '\n') stored += '\r';
    stored += c;
  }
  std::FILE* file = OsFileOpen(path.c_str(), "rb");
  if (!file) return false;
  std::string found(stored.size() + 1, '\0');
  found.resize(std::fread(&found[0], 1, found.size(), file));
  std::fclose(file);
  return found == stored;
}

}  // namespace

std::string RecoveryBatchPath(const char* installDir) {
  return std::string(installDir) + "\\MENDRO" + PAYLOAD_LEVEL + ".CMD";
}

namespace {

// The errno of a stream call that has just failed; EIO when it left none.
int StreamErrno() { return errno != 0 ? errno : EIO; }

// False, with the system's text for `error` in *reason when asked for.
bool Refused(int error, std::string* reason) {
  if (reason) *reason = std::strerror(error != 0 ? error : EIO);
  return false;
}

}  // namespace

bool PlaceRecoveryBatch(const RunState& run, std::string* reason) {
  // A directory name that no quoting can carry safely gets no batch file.
  if (!BatchSafeDirectory(run.installDir.c_str()) ||
      !BatchSafeDirectory(run.backupDir.c_str()))
    return true;

  const std::string path = RecoveryBatchPath(run.installDir.c_str());
  const std::string text = RecoveryBatchText(run);
  // Written before the first file was replaced, the file is there already
  // when the installation phase fails: it is left as it is, never put at
  // risk by writing it again.
  if (!HoldsText(path, text)) {
    // Text written with "w" replaces the file whole, flushed to disk, when
    // the stream closes.
    errno = 0;
    std::FILE* file = OsFileOpen(path.c_str(), "w");
    if (!file) return Refused(errno, reason);
    int error = std::fwrite(text.data(), 1, text.size(), file) == text.size() ? 0 : StreamErrno();
    if (std::fclose(file) != 0 && error == 0) error = StreamErrno();
    // A cut batch file could run a cut COPY command: none is better.
    if (error != 0) {
      DosDelete(path.c_str());
      return Refused(error, reason);
    }
  }
  // The file with the folder that names it: a batch file whose name a
  // power cut can take is no recovery file.
  const APIRET rc = OsFlushFile(path.c_str());
  if (rc != NO_ERROR && reason) *reason = OsFailureText(rc);
  return rc == NO_ERROR;
}

void WriteRecoveryBatch(const RunState& run) { PlaceRecoveryBatch(run); }

bool WithdrawRecoveryBatch(const char* installDir, std::string* reason) {
  const std::string path = RecoveryBatchPath(installDir);
  if (!PathExists(path)) return true;
  ClearFileAttributes(path.c_str());
  APIRET rc = DosDelete(path.c_str());
  if (rc == NO_ERROR) rc = OsFlushFile(installDir);
  if (rc != NO_ERROR && reason) *reason = OsFailureText(rc);
  return rc == NO_ERROR;
}
