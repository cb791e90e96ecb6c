// Running a program of the build as a child process, the way a user runs
// it: chosen arguments, environment additions and typed input; its console
// output and exit status come back.
#ifndef MENDRO_TESTS_SUPPORT_PROCESS_H_
#define MENDRO_TESTS_SUPPORT_PROCESS_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

struct ProcessResult {
  int exitStatus = -1;  // -1 when the child did not exit normally
  int signal = 0;       // the signal that ended the child; 0 when none did
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Runs program with args; env entries are set (an empty value unsets the
// variable) on top of this process's environment; input is fed to its
// standard input, followed by end of input. `inChild`, when given, runs in
// the child just before the program starts, after its standard input,
// output and error are set up: to close or replace one of them, or to set a
// limit.
ProcessResult RunProcess(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         const std::string& input,
                         const std::function<void()>& inChild = {});

// An `inChild` for RunProcess: the program's standard error goes to the
// host file at path (made anew), so that a test can read what the program
// has said while it still runs.
std::function<void()> StandardErrorTo(const std::string& path);

// In a child process just forked: sets the env entries as RunProcess does,
// puts the signals that end a command by default back to their defaults (as
// a shell starts a command), and runs program with args. Never returns.
[[noreturn]] void ExecProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env);

// Whole contents of a host file ("" when missing).
std::string ReadHostFile(const std::string& path);
void WriteHostFile(const std::string& path, const std::string& data);

// Every file and directory under a host directory, by path below it, with
// its bytes (a directory as "<dir>"): two are equal when nothing under it
// was written.
std::map<std::string, std::string> HostTree(const std::string& root);

#endif  // MENDRO_TESTS_SUPPORT_PROCESS_H_
