/*
 * Runs a program through fork and execv with its standard streams on temporary files, and reads
 * and writes whole host files for the tests. Files instead of pipes let RunProcess simply wait for
 * the child and read afterwards, since a child cannot block on a full pipe.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::function<void()> StandardErrorTo(const std::string& path) {
  // The path is captured by value because the function runs later, in the child. It replaces
  // descriptor 2 after RunProcess has set it, so the result's errors stay empty.
  return [path] {
    const int errors = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errors, 2);
    close(errors);
  };
}

void WriteHostFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

void ExecProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  // An ignored signal stays ignored across execv, so without this the program would inherit that
  // from the test runner.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
  for (const auto& [name, value] : env) {
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from the
  // parent, which exit would run and flush a second time.
  _exit(127);
}

ProcessResult RunProcess(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         const std::string& input,
                         const std::function<void()>& inChild) {
  TempDir streams;
  std::string inPath = streams.Write("in", input);
  std::string outPath = streams.Write("out", "");
  std::string errPath = streams.Write("err", "");

  ProcessResult result;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
    int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (inChild) inChild();
    ExecProgram(program, args, env);
  }
  // When fork or waitpid fails, the result keeps exitStatus -1 and signal 0; a child ended by
  // SIGKILL gives -1 and 9.
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  result.output = ReadHostFile(outPath);
  result.errors = ReadHostFile(errPath);
  return result;
}

std::map<std::string, std::string> HostTree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // The name keeps its leading slash: /t/a/b under root /t becomes /a/b.
    const std::string name = e.path().string().substr(root.size());
    // A FIFO is named, never read: reading one would wait for a writer.
    files[name] = e.is_directory() ? "<dir>"
                  : e.is_fifo()    ? "<fifo>"
                                   : ReadHostFile(e.path().string());
  }
  return files;
}
