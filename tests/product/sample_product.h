// The sample product as the build made it, found through the product table
// and its levels (payload/sample_levels.h), never by listing a folder: each
// row's file at each level, the scripts' texts, where the build takes each
// bound patch from, and an installation on a drive of its own.
#ifndef MENDRO_TESTS_PRODUCT_SAMPLE_PRODUCT_H_
#define MENDRO_TESTS_PRODUCT_SAMPLE_PRODUCT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "product/levels.h"
#include "tests/support/temp_dir.h"

// The level an update brings an installation to: the payload's.
constexpr int kNewLevel = PAYLOAD_LEVEL_NUMBER;

// The host folder into which generate_product wrote the product files at
// `level` (and, at level 1, the installed scripts).
std::string LevelDir(int level);
// The --against arguments that give the build's payload check and rcbind
// the sample product's revision of every earlier level: "--against DIR"
// for level 1, then "--against L=DIR" for each later one.
std::vector<std::string> AgainstEveryEarlierLevel();
// Host path of the product file fileName (a row's name) at `level`.
std::string LevelFilePath(const std::string& fileName, int level);

// Every name of the table: the product files, then the scripts.
std::vector<std::string> ProductNames();
// The bytes of the product file or script `name` at `level`. A script has
// its installed text at level 1 and the payload's at the later levels (the
// sample has no other script texts). A name of no row, or a file the
// build did not write, stops the test (an exception naming it).
std::string ProductBytes(const std::string& name, int level);

// The host path the build binds a resource of the payload from: the file
// that payload/mendro.rc names under `id`, looked for beside it (payload/)
// first, then in the build's payload folder, as the build does. Empty when
// the description binds nothing under id.
std::string BoundFilePath(uint32_t id);
// The same for the patch of the product file fileName, bound under its
// row's id.
std::string PatchPathOf(const std::string& fileName);

// Every product file and script of the table written into the host folder
// dir (made when missing) at `level`, but for the names in leaveOut.
void WriteProduct(const std::string& dir, int level = FIRST_LEVEL,
                  const std::vector<std::string>& leaveOut = {});

// The environment of a run on the drive C: at the host folder drive: the
// drive mapped, C:\LUMENAR on LIBPATH.
std::map<std::string, std::string> InstallationEnv(const std::string& drive);

// A drive C: in a temporary folder of its own, with Lumenar installed in
// C:\LUMENAR at `level`, found through LUMNCORE on LIBPATH.
class SampleDrive {
 public:
  explicit SampleDrive(int level = FIRST_LEVEL);

  // The host folder of drive C: and of C:\LUMENAR.
  const std::string& drive() const { return drive_; }
  const std::string& install() const { return install_; }
  // The temporary folder that holds the drive (and what a test puts beside).
  const TempDir& tmp() const { return tmp_; }
  // InstallationEnv of the drive.
  std::map<std::string, std::string> env() const { return InstallationEnv(drive_); }
  // Every product file and script brought to `level` in place, as an
  // update to that level leaves them, without running one.
  void BringTo(int level) const;

 private:
  TempDir tmp_;
  std::string drive_, install_;
};

#endif  // MENDRO_TESTS_PRODUCT_SAMPLE_PRODUCT_H_
