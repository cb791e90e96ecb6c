// The sample product as generate_product writes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "payload/sample_levels.h"
#include "product/levels.h"
#include "tests/product/file_rows.h"
#include "tests/support/process.h"
#include "tools/exit_status.h"

namespace {

const std::string kGenerator = GENERATOR_PATH;
const std::string kSource = PAYLOAD_SOURCE_DIR;

// The new level's size that gives a 4-byte-block patch its block count:
// ceil(size / 4) + 1 blocks.
uint32_t MinNewSize(const FileRow& row) { return (row.patchBlocks - 2) * 4 + 1; }
// The two limits turn the formula round. For 5 blocks ceil(size / 4) is 4, so the sizes run from
// (5 - 2) * 4 + 1 = 13 to (5 - 1) * 4 = 16.
uint32_t MaxNewSize(const FileRow& row) { return (row.patchBlocks - 1) * 4; }

// The version text of the revision made at level.
std::string VersionAt(int level) { return "1.50." + std::to_string(level); }

// True for a folder as well as a file; a failure of stat for whatever reason counts as not there.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The year in UTC, so the host's time zone cannot move a date near New Year into another year. A
// file that cannot be read gives 0, which fails the check against 1996.
int YearOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  struct tm tm;
  gmtime_r(&st.st_mtime, &tm);
  return tm.tm_year + 1900;
}

// Runs the generator once for the suite. The tests share its folder and result and must only read
// them; a test that needs another run makes a TempDir of its own.
class ProductTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // The result is kept, not checked here: the first test asserts the exit status and prints the
    // generator's errors.
    result_ = RunProcess(kGenerator, {dir_->path(), kSource + "/scripts-installed"}, {}, "");
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string At(const std::string& name, int level) {
    return ReadHostFile(dir_->path() + "/" + SampleLevelFolder(level) + "/" + name);
  }
  std::string Installed(const std::string& name) { return At(name, FIRST_LEVEL); }
  std::string Level2(const std::string& name) { return At(name, 2); }
  static TempDir* dir_;
  static ProcessResult result_;
};
TempDir* ProductTest::dir_;
ProcessResult ProductTest::result_;

TEST_F(ProductTest, WritesTheInstalledAndTheNewRevisionOfEveryFile) {
  ASSERT_EQ(TOOL_EXIT_OK, result_.exitStatus) << result_.errors;
  // Counts by index because the same i picks the file's recipe from SampleFiles() below, so both
  // tables must be in the same order.
  for (int i = 0; i < kFileRowCount; ++i) {
    const FileRow& row = kFileRows[i];
    SCOPED_TRACE(row.name);
    const std::string installed = Installed(row.name);
    const std::string next = At(row.name, PAYLOAD_LEVEL_NUMBER);
    ASSERT_FALSE(installed.empty());
    if (row.patched()) {
      EXPECT_GE(next.size(), MinNewSize(row));
      EXPECT_LE(next.size(), MaxNewSize(row));
    } else {
      EXPECT_LE(next.size(), 1u << 20);
    }
    // Checks both directions: a patched row must differ between level 1 and the payload's level,
    // and an unpatched one must be the same byte for byte.
    EXPECT_EQ(row.patched(), installed != next);
    // Both look like OS/2 modules: an MZ stub, then the LX header at the
    // place the stub names (right after it in the few-byte stubs).
    for (const std::string* image : {&installed, &next}) {
      EXPECT_EQ(0u, image->find("MZ"));
      // An image under 64 bytes ends before the offset field at 0x3C is complete, so its header
      // sits at 4. find gives the first match, so "LX" must not occur earlier in the stub either.
      const size_t lx = image->size() < 64 ? 4 : 0x80;
      EXPECT_EQ(lx, image->find("LX"));
    }
    if (row.patched()) {
      EXPECT_NE(std::string::npos, installed.find(VersionAt(FIRST_LEVEL)));
      // The version names the level that last changed the file, not the level of the folder: a
      // file changed at 3 and kept at 4 and 5 still says 1.50.3 at level 5.
      const int made = SampleFiles()[i].RevisionLevel(PAYLOAD_LEVEL_NUMBER);
      EXPECT_NE(std::string::npos, next.find(VersionAt(made)));
      EXPECT_EQ(std::string::npos, next.find(VersionAt(FIRST_LEVEL)));
    }
    // Release dates of the product's time, from 1996 on.
    for (int level = FIRST_LEVEL; level <= PAYLOAD_LEVEL_NUMBER; ++level) {
      const int year = YearOf(dir_->path() + "/" + SampleLevelFolder(level) + "/" + row.name);
      EXPECT_GE(year, 1996) << level;
      EXPECT_LT(year, 2000) << level;
    }
  }
}

TEST_F(ProductTest, LargeModulesCarryCodeNamesAndMessages) {
  const std::string core = Level2("LUMNCORE.DLL");
  EXPECT_NE(std::string::npos, core.find("This program cannot be run in a DOS session."));
  // The leading byte is the name's length, 8 for LUMNCORE. The escape ends there because L is no
  // hex digit.
  EXPECT_NE(std::string::npos, core.find("\x08LUMNCORE"));  // resident name
  EXPECT_NE(std::string::npos, core.find("LUMNCORE LMN0001"));
  EXPECT_NE(std::string::npos, core.find("@#Quorvant:1.50.2#@Lumenar LUMNCORE.DLL"));
  // Function frames: push ebp; mov ebp, esp ... mov esp, ebp; pop ebp.
  size_t frames = 0;
  // The search resumes 3 bytes on, past the whole match, so a frame is counted once.
  for (size_t at = core.find("\x55\x8B\xEC"); at != std::string::npos;
       at = core.find("\x55\x8B\xEC", at + 3))
    ++frames;
  EXPECT_GT(frames, 3000u);
  EXPECT_NE(std::string::npos, Level2("LUMNSAGE.EXE").find("#@Lumenar LUMNSAGE.EXE"));
}

TEST_F(ProductTest, InstalledRevisionHoldsTheOlderScripts) {
  for (const ScriptRow& script : kScriptRows) {
    const std::string name = script.name;
    SCOPED_TRACE(name);
    // The scripts belong to level 1, copied there unchanged; the loop after this makes sure no
    // later level's folder has them.
    EXPECT_EQ(ReadHostFile(kSource + "/scripts-installed/" + name), Installed(name));
    for (int level = FIRST_LEVEL + 1; level <= PAYLOAD_LEVEL_NUMBER; ++level)
      EXPECT_FALSE(Exists(dir_->path() + "/" + SampleLevelFolder(level) + "/" + name));
  }
}

TEST_F(ProductTest, SameBytesOnEveryRun) {
  TempDir again;
  ASSERT_EQ(TOOL_EXIT_OK,
            RunProcess(kGenerator, {again.path(), kSource + "/scripts-installed"}, {}, "")
                .exitStatus);
  // Compares the second run with the suite's shared one. The comparison is a plain bool, so a
  // failure prints the file and level instead of two binary images.
  for (const FileRow& row : kFileRows)
    for (int level = FIRST_LEVEL; level <= PAYLOAD_LEVEL_NUMBER; ++level)
      EXPECT_TRUE(At(row.name, level) ==
                  ReadHostFile(again.path() + "/" + SampleLevelFolder(level) + "/" + row.name))
          << row.name << " at level " << level;
}

// Every level's folder holds the table's files and nothing else: what an
// earlier run left there (a row since removed, the levels of a payload
// since lowered) is gone.
TEST(ProductOutputTest, WritesEachLevelAfreshAndNothingBeyondTheTable) {
  TempDir dir;
  const std::string above = SampleLevelFolder(PAYLOAD_LEVEL_NUMBER + 1);
  // Goes one level past the payload's, so a folder that should vanish as a whole is there before
  // the run.
  for (int level = FIRST_LEVEL; level <= PAYLOAD_LEVEL_NUMBER + 1; ++level) {
    ASSERT_EQ(0, mkdir(dir.Path(SampleLevelFolder(level)).c_str(), 0755));
    dir.Write(SampleLevelFolder(level) + "/LUMNGONE.DLL", "a row since removed");
    // Uses the name of a real row, to show that a file already in place is overwritten and not
    // kept.
    dir.Write(SampleLevelFolder(level) + "/" + kFileRows[0].name, "an older branch");
  }
  const ProcessResult r =
      RunProcess(kGenerator, {dir.path(), kSource + "/scripts-installed"}, {}, "");
  ASSERT_EQ(TOOL_EXIT_OK, r.exitStatus) << r.errors;
  EXPECT_FALSE(Exists(dir.Path(above)));
  for (int level = FIRST_LEVEL; level <= PAYLOAD_LEVEL_NUMBER; ++level) {
    SCOPED_TRACE(level);
    const std::string folder = SampleLevelFolder(level);
    EXPECT_FALSE(Exists(dir.Path(folder + "/LUMNGONE.DLL")));
    EXPECT_NE("an older branch", dir.Read(folder + "/" + kFileRows[0].name));
    std::vector<std::string> want;
    for (const FileRow& row : kFileRows) want.push_back(row.name);
    if (level == FIRST_LEVEL)
      for (const ScriptRow& script : kScriptRows) want.push_back(script.name);
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path(folder)))
      found.push_back(e.path().filename().string());
    // A directory iterator gives names in no set order, so both lists are sorted. Comparing whole
    // lists finds missing files as well as extra ones.
    std::sort(want.begin(), want.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(want, found);
  }
}

// A level that keeps a file writes it as the level before had it, date
// and all; one that changes it writes a new revision of the size it names.
TEST(ProductOutputTest, EachLevelFollowsTheRecipe) {
  TempDir dir;
  ASSERT_EQ(TOOL_EXIT_OK,
            RunProcess(kGenerator, {dir.path(), kSource + "/scripts-installed"}, {}, "")
                .exitStatus);
  for (const SampleFile& file : SampleFiles()) {
    SCOPED_TRACE(file.fileName);
    for (int level = FIRST_LEVEL + 1; level <= PAYLOAD_LEVEL_NUMBER; ++level) {
      const std::string path = SampleLevelFolder(level) + "/" + file.fileName;
      const std::string before = SampleLevelFolder(level - 1) + "/" + file.fileName;
      // SizeAt goes back to the last level that changed the file, so this holds for kept levels
      // too.
      EXPECT_EQ(file.SizeAt(level), dir.Read(path).size());
      struct stat now, then;
      ASSERT_EQ(0, stat(dir.Path(path).c_str(), &now));
      ASSERT_EQ(0, stat(dir.Path(before).c_str(), &then));
      // levels[0] is level 1, hence the - 1. The loop starts at the second level, so there is a
      // folder before it to compare with.
      if (file.levels[level - 1].kept) {
        EXPECT_TRUE(dir.Read(path) == dir.Read(before));
        EXPECT_EQ(then.st_mtime, now.st_mtime);
      } else {
        EXPECT_FALSE(dir.Read(path) == dir.Read(before));
        // st_mtime counts whole seconds, so a new revision must be dated at least one second after
        // the one before.
        EXPECT_LT(then.st_mtime, now.st_mtime);
      }
    }
  }
}

TEST(ProductUsageTest, FailsWithoutItsScriptsAndOnAWrongCommandLine) {
  TempDir dir;
  // The scripts' folder does not exist here: the command line is well formed, the run fails, and
  // the message must name a script. One argument too few gives the separate usage status.
  ProcessResult r = RunProcess(kGenerator, {dir.path(), dir.path() + "/none"}, {}, "");
  EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
  EXPECT_NE(std::string::npos, r.errors.find("roam.cmd")) << r.errors;
  EXPECT_EQ(TOOL_EXIT_USAGE, RunProcess(kGenerator, {dir.path()}, {}, "").exitStatus);
}

}  // namespace
