// A program of the build run on a terminal of its own, the way a user runs
// it in a terminal window: a new session whose controlling terminal is a
// pseudo-terminal, with standard input, output and error on it. The test
// is the other side of the terminal: it reads what the program writes (as
// the terminal shows it: "\n" as CR LF, typed characters echoed), types
// keys (Ctrl-C makes the terminal send SIGINT) and can close the window
// (the terminal hangs up and sends SIGHUP).
#ifndef MENDRO_TESTS_SUPPORT_TERMINAL_PROCESS_H_
#define MENDRO_TESTS_SUPPORT_TERMINAL_PROCESS_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"

class TerminalProcess {
 public:
  // Starts `program` with `args`; env entries are set on top of this
  // process's environment (an empty value unsets the variable).
  TerminalProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env);
  ~TerminalProcess();
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  // Reads until the terminal has shown `text` (true), or the program has
  // ended or 20 seconds have passed (false).
  bool WaitFor(const std::string& text);
  // Types `keys` at the terminal.
  void Type(const std::string& keys);
  // Closes the terminal: the program's session gets SIGHUP, and what it
  // writes to the terminal from now on goes nowhere.
  void HangUp();
  // Reads what the program shows until it has ended (true), or for
  // `seconds` (false).
  bool EndsWithin(int seconds);
  // Reads to the end (unless hung up) and waits for the program; `output`
  // is everything the terminal showed.
  ProcessResult Wait();

  pid_t pid() const { return pid_; }
  const std::string& shown() const { return shown_; }

 private:
  // Reads what is there within `timeoutMs`; false at the end of output.
  bool ReadSome(int timeoutMs);

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;  // the wait status, once the program has ended
  std::string shown_;
};

#endif  // MENDRO_TESTS_SUPPORT_TERMINAL_PROCESS_H_
