// A small tmpfs mounted over an existing directory, unmounted by the
// destructor. Mounting needs privilege (CAP_SYS_ADMIN, as root has it):
// check mounted() and skip the test with refusal() where it was refused.
// Such tests live in suites named "Mounted..." (see mendro_test(...
// MOUNTED) in the top CMakeLists.txt).
#ifndef MENDRO_TESTS_SUPPORT_TMPFS_MOUNT_H_
#define MENDRO_TESTS_SUPPORT_TMPFS_MOUNT_H_

#include <string>

class TmpfsMount {
 public:
  TmpfsMount(const std::string& directory, unsigned long bytes);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  // Why the mount was refused, in words fit for a skipped test.
  const std::string& refusal() const { return refusal_; }

  // Gives the mounted file system a new size, files kept; false when it
  // could not.
  bool Resize(unsigned long bytes);

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string refusal_;
};

#endif  // MENDRO_TESTS_SUPPORT_TMPFS_MOUNT_H_
