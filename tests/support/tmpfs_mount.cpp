/*
 * Mounts a size-limited tmpfs over a directory; whether the constructor's mount succeeded decides
 * if resizing and unmounting do anything later.
 */
#include "tests/support/tmpfs_mount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string SizeOption(unsigned long bytes) {
  // With no suffix tmpfs reads the number as bytes: 65536 gives "size=65536".
  return "size=" + std::to_string(bytes);
}

}  // namespace

TmpfsMount::TmpfsMount(const std::string& directory, unsigned long bytes)
    : directory_(directory) {
  mounted_ = mount("tmpfs", directory.c_str(), "tmpfs", 0,
                   SizeOption(bytes).c_str()) == 0;
  if (!mounted_) {
    refusal_ = std::string("mounting a tmpfs was refused (") +
               std::strerror(errno) +
               "): it needs root or CAP_SYS_ADMIN, which this process " +
               (geteuid() == 0 ? "as root lacks here" : "does not have");
  }
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH unmounts even while files in it are open, where a plain unmount would fail with
  // EBUSY.
  if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

bool TmpfsMount::Resize(unsigned long bytes) {
  // MS_REMOUNT changes the existing mount in place; without it a second, empty tmpfs would cover
  // the files. A size below what is in use is refused.
  return mounted_ && mount("tmpfs", directory_.c_str(), "tmpfs", MS_REMOUNT,
                           SizeOption(bytes).c_str()) == 0;
}
