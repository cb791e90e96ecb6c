#include "os/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

std::string TemporaryPathFor(const std::string& target) {
  return target + ".mendro-tmp";
}

int CreateTemporaryFor(const std::string& target, unsigned mode) {
  const std::string path = TemporaryPathFor(target);
  unlink(path.c_str());
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
              mode_t(mode));
}
