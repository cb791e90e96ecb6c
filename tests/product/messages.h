// The run's and the phases' texts composed as a user sees them, for every
// test that expects them: built from the program's own table of texts
// (console/messages.h), never spelled out again here, with the level's
// names from product/levels.h. A whole transcript kept as a literal text
// (tests/golden/) pins the table itself. Also the ways a console transcript
// differs from its log, for tests that compare both whole.
//
// The texts without the banner are header only: the phases' and the
// console's tests use them without linking the end-to-end helpers.
#ifndef MENDRO_TESTS_PRODUCT_MESSAGES_H_
#define MENDRO_TESTS_PRODUCT_MESSAGES_H_

#include <cstdarg>
#include <cstdio>
#include <string>

#include "console/messages.h"
#include "product/levels.h"

// The backup directory's name is MENDRO_LEVEL_NAME; the recovery batch
// file's, in the installation directory, is this ("MENDRO2.CMD").
#define RECOVERY_BATCH_NAME "MENDRO" MENDRO_PAYLOAD_LEVEL ".CMD"

// A text of the table filled in as the program fills it.
inline std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  va_end(args);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// A row's start: its format (MSG_..._ROW) with the file's name.
inline std::string Row(const char* format, const std::string& name) {
  return Text(format, name.c_str());
}

// A reason's line on standard error, about the host file hostPath.
inline std::string ReasonLine(const std::string& hostPath, const std::string& reason) {
  return Text(MSG_REASON, MSG_PATH_REASON(hostPath, reason).c_str());
}

// What the log holds of a run whose console showed `transcript` and whose
// standard error showed `reasons`: the reasons stand in the log right after
// the text `after`, the message they explain.
inline std::string WithReasonsAfter(const std::string& transcript, const std::string& after,
                                    const std::string& reasons) {
  const size_t at = transcript.find(after);
  if (at == std::string::npos) return transcript + "<no " + after + ">" + reasons;
  return transcript.substr(0, at + after.size()) + reasons + transcript.substr(at + after.size());
}

// The log header of a run, timestamp masked as MaskTimestamps does.
inline std::string LogHeader() { return Text(MSG_LOG_HEADER, LEVEL_NAME, "<time>"); }

// The log header of an undo (/R), masked the same way.
inline std::string UndoLogHeader() { return Text(MSG_UNDO_LOG_HEADER, LEVEL_NAME, "<time>"); }

// The line that ends a run's section of the log, or an undo's, with its
// exit status; its time masked the same way.
inline std::string LogEnd(int exitStatus) {
  return Text(MSG_LOG_END, LEVEL_NAME, "<time>", exitStatus);
}
inline std::string UndoLogEnd(int exitStatus) {
  return Text(MSG_UNDO_LOG_END, LEVEL_NAME, "<time>", exitStatus);
}

// What follows a failure that a full disk caused, ending on
// MSG_RERUN_UPDATE or MSG_RERUN_UNDO.
inline std::string DiskFullText(const char* rerun) { return Text(MSG_DISK_FULL, rerun); }

// How the installation phases name the file they could not put in place.
inline std::string CannotReplaceText(const std::string& path) {
  return Text(MSG_CANNOT_REPLACE, path.c_str());
}

// The closing lines of a run that an interrupt stopped after it had put
// `placed` of the update's `total` files in place.
inline std::string InterruptedAfterText(int placed, int total) {
  return Text(MSG_INTERRUPTED_AFTER, placed, total) + MSG_RUN_AGAIN;
}

// How a file or folder that could not be made sure of on disk, before any
// file is replaced or once all are, is named.
inline std::string NotOnDiskText(const std::string& path) {
  return Text(MSG_NOT_ON_DISK, path.c_str());
}

// What follows a row's "difference error occurred" when the installed
// file is not the revision its patch was made from.
inline std::string WrongRevisionBlock(const std::string& name) {
  return MSG_WRONG_REVISION_ALERT + Text(MSG_WRONG_REVISION, name.c_str()) +
         MSG_WRONG_REVISION_ADVICE MSG_PRIVATE_FIXES_ADVICE;
}

// The closing line of a run stopped by a backup that failed: the installed
// file's OS/2 path.
inline std::string BackupStopText(const std::string& installedFile) {
  return Text(MSG_BACKUP_STOP, installedFile.c_str());
}

// The block that ends a phase on a row whose patch the engine refused:
// the engine's code and text, and the patch file in the work directory.
inline std::string PatchErrorBlock(int code, const std::string& patchFile,
                                   const std::string& text) {
  return Text(MSG_PATCH_ERROR_BLOCK, code, patchFile.c_str(), text.c_str());
}

// The undo's closing lines when it is not finished: stopped by a failure,
// or by an interrupt.
inline std::string UndoUnfinishedText() { return Text(MSG_UNDO_UNFINISHED, ""); }
inline std::string UndoInterruptedText() {
  return Text(MSG_UNDO_UNFINISHED, MSG_INTERRUPTED_PREFIX);
}

// The text as a text file of the program stores it: every "\n" as CR LF.
inline std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The banner, web address included.
std::string BannerText();
// The display of the installation directory before the update, and before
// the undo.
std::string DisplayText(const std::string& installDir);
std::string UndoDisplayText(const std::string& installDir);
// The messages after every phase succeeded.
std::string SuccessText(const std::string& backupDir);
// The messages after the new files could not be put in place.
std::string WarningText(const std::string& installDir, const std::string& backupDir);

// A log with the timestamps of its headers replaced by "<time>".
std::string MaskTimestamps(const std::string& log);
// A console transcript without its progress dots, as the log has it.
std::string WithoutDots(const std::string& console);

#endif  // MENDRO_TESTS_PRODUCT_MESSAGES_H_
