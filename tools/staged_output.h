// An output file written beside its final place and moved there only once
// complete, so that a failed run leaves no new file and an existing output
// byte for byte as it was. The temporary file is named ".NAME.tvx-XXXXXX"
// in the output's folder; it is removed when the run fails, and also when
// the run is ended by SIGINT, SIGTERM or SIGHUP (one that tvx was started
// ignoring, as under nohup, stays ignored). Only a kill that cannot be
// caught (SIGKILL, a power cut) leaves it behind, and then the output is
// still the old one.
#ifndef MENDRO_TOOLS_STAGED_OUTPUT_H_
#define MENDRO_TOOLS_STAGED_OUTPUT_H_

#include <sys/types.h>

#include <string>

#include "tools/named_file.h"

class StagedOutput {
 public:
  StagedOutput() = default;
  // Removes the temporary file unless it was committed.
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Create the empty temporary file beside target. An existing target must
  // be a file the host layer lets us write (not read-only, not in use); a
  // target that is a symbolic link is replaced where the link leads. False
  // with the system's reason in *reason.
  bool Create(const NamedFile& target, std::string* reason);

  // The absolute host path of the temporary file; empty before Create.
  const std::string& path() const { return temp_; }

  // Give the temporary file the target's owner and permissions (a new
  // file: 0666 less the umask), flush it to the disk and rename it over the
  // target. False with *reason; the temporary file is then removed and the
  // target left as it was.
  bool Commit(std::string* reason);

 private:
  void Discard();

  int fd_ = -1;
  std::string temp_;
  std::string final_;
  bool replaces_ = false;  // the target exists: keep its owner and mode
  struct stat target_ = {};
};

#endif  // MENDRO_TOOLS_STAGED_OUTPUT_H_
