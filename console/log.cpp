#include "console/log.h"

#include <stdio_ext.h>

#include <cstdarg>
#include <cstdio>

#include "console/messages.h"
#include "os/os2.h"
#include "product/levels.h"

namespace {

std::string g_logPath;        // empty: nothing is logged
bool g_headerWritten = false;  // once per process
// The header that opens a run's section of the log (the level, the time),
// the update's unless the run is an undo,
// and the line that closes it (the level, the time, the exit status).
struct Section {
  const char* header;
  const char* end;
};
const Section kUpdateSection = {MSG_LOG_HEADER, MSG_LOG_END};
const Section kUndoSection = {MSG_UNDO_LOG_HEADER, MSG_UNDO_LOG_END};
const Section* g_section = &kUpdateSection;

// Format into a string of whatever length the message needs.
std::string FormatMessage(const char* format, va_list args) {
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&big[0], big.size(), format, args);
  big.resize(static_cast<size_t>(n));
  return big;
}

// The system's date and time as the log's header and end line give it.
std::string Timestamp() {
  DATETIME dt{};
  DosGetDateTime(&dt);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, MSG_LOG_TIME,
                long(dt.day), long(dt.month), long(dt.year), long(dt.hours),
                long(dt.minutes), long(dt.seconds), long(dt.hundredths));
  return stamp;
}

void WriteHeader(std::FILE* log) {
  std::fprintf(log, g_section->header, LEVEL_NAME, Timestamp().c_str());
}

// Appends `message` to the file the log path names now: the log is opened
// for this message and closed after it, so a log renamed or deleted mid-run
// is followed by a new one under the name, and no stream is left open when
// the run ends. The message reaches the file before this returns, so a crash
// right after it loses no line. A message that could not be written whole
// is dropped with its stream; the next message opens the log anew.
void AppendToLog(const std::string& message) {
  // Text mode: the layer stores every line end as CR LF.
  std::FILE* log = OsFileOpen(g_logPath.c_str(), "a");
  if (log == nullptr) return;
  if (!g_headerWritten) {
    g_headerWritten = true;
    WriteHeader(log);
  }
  std::fwrite(message.data(), 1, message.size(), log);
  if (std::fflush(log) != 0) __fpurge(log);
  std::fclose(log);
}

}  // namespace

int LogPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = FormatMessage(format, args);
  va_end(args);

  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fflush(stdout);

  if (!g_logPath.empty()) AppendToLog(message);
  return static_cast<int>(message.size());
}

void LogReason(const std::string& line) {
  if (!g_logPath.empty()) AppendToLog(line);
}

void ProgressDot() {
  std::fputs(MSG_PROGRESS_DOT, stdout);
  std::fflush(stdout);
}

void LogSetUndoRun() { g_section = &kUndoSection; }

void LogSetPath(const std::string& path) {
  g_logPath = path;
}

const std::string& LogPath() { return g_logPath; }

void LogFinish(int exitStatus) {
  if (g_logPath.empty()) return;
  // Only a run that left its header in the log gets the line that ends it.
  if (g_headerWritten) {
    char end[256];
    std::snprintf(end, sizeof end, g_section->end, LEVEL_NAME, Timestamp().c_str(),
                  exitStatus);
    AppendToLog(end);
  }
  OsFlushFile(g_logPath.c_str());
}

void LogReset() {
  g_logPath.clear();
  g_headerWritten = false;
  g_section = &kUpdateSection;
}
