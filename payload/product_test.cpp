// The sample product as generate_product writes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/product/file_rows.h"
#include "tests/support/process.h"
#include "tools/exit_status.h"

namespace {

const std::string kGenerator = GENERATOR_PATH;
const std::string kSource = PAYLOAD_SOURCE_DIR;

// The level-2 size that gives a 4-byte-block patch its block count:
// ceil(size / 4) + 1 blocks.
uint32_t MinLevel2Size(const FileRow& row) { return (row.patchBlocks - 2) * 4 + 1; }
uint32_t MaxLevel2Size(const FileRow& row) { return (row.patchBlocks - 1) * 4; }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int YearOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  struct tm tm;
  gmtime_r(&st.st_mtime, &tm);
  return tm.tm_year + 1900;
}

class ProductTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    result_ = RunProcess(kGenerator, {dir_->path(), kSource + "/scripts-installed"}, {}, "");
  }
  static void TearDownTestSuite() { delete dir_; }
  std::string Installed(const std::string& name) {
    return ReadHostFile(dir_->path() + "/installed/" + name);
  }
  std::string Level2(const std::string& name) {
    return ReadHostFile(dir_->path() + "/level2/" + name);
  }
  static TempDir* dir_;
  static ProcessResult result_;
};
TempDir* ProductTest::dir_;
ProcessResult ProductTest::result_;

TEST_F(ProductTest, WritesBothRevisionsOfEveryFile) {
  ASSERT_EQ(TOOL_EXIT_OK, result_.exitStatus) << result_.errors;
  for (const FileRow& row : kFileRows) {
    SCOPED_TRACE(row.name);
    const std::string installed = Installed(row.name);
    const std::string level2 = Level2(row.name);
    ASSERT_FALSE(installed.empty());
    if (row.patched()) {
      EXPECT_GE(level2.size(), MinLevel2Size(row));
      EXPECT_LE(level2.size(), MaxLevel2Size(row));
    } else {
      EXPECT_LE(level2.size(), 1u << 20);
    }
    EXPECT_EQ(row.patched(), installed != level2);
    // Both look like OS/2 modules: an MZ stub, then the LX header at the
    // place the stub names (right after it in the few-byte stubs).
    for (const std::string* image : {&installed, &level2}) {
      EXPECT_EQ(0u, image->find("MZ"));
      const size_t lx = image->size() < 64 ? 4 : 0x80;
      EXPECT_EQ(lx, image->find("LX"));
    }
    if (row.patched()) {
      EXPECT_NE(std::string::npos, installed.find("1.50.1"));
      EXPECT_NE(std::string::npos, level2.find("1.50.2"));
      EXPECT_EQ(std::string::npos, level2.find("1.50.1"));
    }
    EXPECT_EQ(1996, YearOf(dir_->path() + "/installed/" + row.name));
    EXPECT_EQ(1996, YearOf(dir_->path() + "/level2/" + row.name));
  }
}

TEST_F(ProductTest, LargeModulesCarryCodeNamesAndMessages) {
  const std::string core = Level2("LUMNCORE.DLL");
  EXPECT_NE(std::string::npos, core.find("This program cannot be run in a DOS session."));
  EXPECT_NE(std::string::npos, core.find("\x08LUMNCORE"));  // resident name
  EXPECT_NE(std::string::npos, core.find("LUMNCORE LMN0001"));
  EXPECT_NE(std::string::npos, core.find("@#Quorvant:1.50.2#@Lumenar LUMNCORE.DLL"));
  // Function frames: push ebp; mov ebp, esp ... mov esp, ebp; pop ebp.
  size_t frames = 0;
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
    EXPECT_EQ(ReadHostFile(kSource + "/scripts-installed/" + name), Installed(name));
    EXPECT_FALSE(Exists(dir_->path() + "/level2/" + name));
  }
}

TEST_F(ProductTest, SameBytesOnEveryRun) {
  TempDir again;
  ASSERT_EQ(TOOL_EXIT_OK,
            RunProcess(kGenerator, {again.path(), kSource + "/scripts-installed"}, {}, "")
                .exitStatus);
  for (const FileRow& row : kFileRows) {
    EXPECT_TRUE(Installed(row.name) == ReadHostFile(again.path() + "/installed/" + row.name))
        << row.name;
    EXPECT_TRUE(Level2(row.name) == ReadHostFile(again.path() + "/level2/" + row.name))
        << row.name;
  }
}

TEST(ProductUsageTest, FailsWithoutItsScriptsAndOnAWrongCommandLine) {
  TempDir dir;
  ProcessResult r = RunProcess(kGenerator, {dir.path(), dir.path() + "/none"}, {}, "");
  EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
  EXPECT_NE(std::string::npos, r.errors.find("roam.cmd")) << r.errors;
  EXPECT_EQ(TOOL_EXIT_USAGE, RunProcess(kGenerator, {dir.path()}, {}, "").exitStatus);
}

}  // namespace
