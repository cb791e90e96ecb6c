// The one way the update reports: every message goes to the console and,
// once the log path is set, is appended to the log with CR LF line ends.
#ifndef MENDRO_CONSOLE_LOG_H_
#define MENDRO_CONSOLE_LOG_H_

#include <string>

// Format a message, print it on standard output (flushed) and append it to
// the log when the log path is set; the first message that reaches the log
// file is preceded by the header. Returns the message's length. Messages of
// any length are written whole. Each message opens the file the log path
// names at that moment and closes it again (a renamed or deleted log gets a
// new one for the rest of the run; no log stream outlives a message), and
// is written through to the file before LogPrintf returns.
int LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Append `line`, a reason that standard error has just shown, to the log
// alone, when the log path is set: the log keeps the system's reasons
// beside the messages they explain.
void LogReason(const std::string& line);

// The progress callback of the patch engine: one dot on the console.
void ProgressDot();

// The run is an undo: its section of the log opens with the undo's header
// instead of the update's. Set before the first message is logged.
void LogSetUndoRun();

// Set the log path (an OS/2 path); empty means nothing is logged.
void LogSetPath(const std::string& path);
const std::string& LogPath();

// The run ends with exitStatus: a run whose section of the log was opened
// gets its end line there, with the time and the status, and the log is
// flushed to disk, with the folder that names it.
void LogFinish(int exitStatus);

// Back to the state at process start: no log path, header not written.
// A process runs the update once; tests that run it several times in one
// process call this between runs.
void LogReset();

#endif  // MENDRO_CONSOLE_LOG_H_
