// An output file written beside its final place and moved there only once
// complete, so that a failed run leaves no new file and an existing output
// byte for byte as it was. The temporary file has a fixed name in the
// output's folder, ".NAME.TOOL-partial" (TOOL: the tool writing it), and is
// locked while a run writes it: a second run on the same output is refused
// instead of writing the same file. It is removed when the run fails, and
// also when the run is ended by SIGINT, SIGTERM or SIGHUP (one that the
// tool was started ignoring, as under nohup, stays ignored). A kill that
// cannot be caught (SIGKILL, a power cut) leaves it behind, with the output
// still the old one; the next run on that output takes it over.
#ifndef MENDRO_TOOLS_STAGED_OUTPUT_H_
#define MENDRO_TOOLS_STAGED_OUTPUT_H_

#include <sys/types.h>

#include <string>

#include "tools/named_file.h"

class StagedOutput {
 public:
  // tool: the tool's name, as the temporary file's name shows it.
  explicit StagedOutput(const char* tool) : tool_(tool) {}
  // Removes the temporary file unless it was committed.
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Create the empty temporary file beside target; a target that is a
  // symbolic link is replaced where the link leads. False with the system's
  // reason in *reason. (Whether the host layer lets an existing target be
  // written is the caller's to ask: see tvx_tool::HostLetsWrite.)
  bool Create(const NamedFile& target, std::string* reason);

  // The absolute host path of the temporary file; empty before Create.
  const std::string& path() const { return temp_; }
  // The temporary file, open for reading and writing; -1 before Create.
  int fd() const { return fd_; }

  // Give the output these permissions instead of the target's (or, for a
  // new file, of 0666 less the umask).
  void SetMode(mode_t mode) { mode_ = mode, modeGiven_ = true; }

  // Give the temporary file the target's owner and permissions (a new
  // file: 0666 less the umask), flush it to the disk and rename it over the
  // target, then flush the folder, so the output is durable when it returns
  // true. False with *reason; the temporary file is then removed and the
  // target left as it was (or, when only the folder's flush failed,
  // possibly either).
  bool Commit(std::string* reason);

 private:
  void Discard();
  bool OpenTemporary(std::string* reason);

  const char* tool_;
  int fd_ = -1;
  mode_t mode_ = 0;
  bool modeGiven_ = false;
  std::string temp_;
  std::string final_;
  bool replaces_ = false;  // the target exists: keep its owner and mode
  struct stat target_ = {};
};

#endif  // MENDRO_TOOLS_STAGED_OUTPUT_H_
