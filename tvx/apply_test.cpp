#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fault_host.h"
#include "os/host_seam.h"
#include "tvx/apply_core.h"
#include "tvx/crc32.h"
#include "tvx/engine.h"
#include "tvx/stream_window.h"
#include "tvx/testing/patch_encoder.h"
#include "tests/support/temp_dir.h"
#include "tvx/tvx.h"

namespace {

const std::string kOld = "abcdefgh";
constexpr long long kStampTime = 831168000;  // TestPatch's newWriteTime

// The worked example of the format: merge keep,replace,keep,keep; a
// literal block of two bytes; the closing empty copy.
TestPatch WorkedExample(const std::string& password = "") {
  TestPatch p(4);
  p.Merge("1011", "X");
  p.Literal("YZ");
  p.Copy();
  p.Seal("aXcdYZ", kOld, password);
  return p;
}

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_SetProgress(nullptr, 100);
    TVX_SetPassword("");
  }

  // Writes the patch and OLD, applies them to "new".
  TvxError Apply(const TestPatch& p, const std::string& old = kOld) {
    return ApplyBytes(p.Encode(), old);
  }
  TvxError ApplyBytes(const std::string& patch, const std::string& old) {
    dir_.Write("p.pat", patch);
    dir_.Write("old", old);
    return TVX_Apply(dir_.Path("p.pat").c_str(), dir_.Path("old").c_str(),
                     dir_.Path("new").c_str());
  }
  // An earlier NEW file, with a time that no apply gives.
  void PlantNew(const std::string& contents) {
    dir_.Write("new", contents);
    std::string cmd = "touch -d @1000000 " + dir_.Path("new");
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }
  void ExpectNewUntouched(const std::string& contents) {
    EXPECT_EQ(contents, dir_.Read("new"));
    EXPECT_EQ(1000000, dir_.WriteTime("new"));
  }
  void ExpectNewStamped(const std::string& contents) {
    EXPECT_EQ(contents, dir_.Read("new"));
    EXPECT_EQ(kStampTime, dir_.WriteTime("new"));
  }

  TempDir dir_;
};

TEST_F(ApplyTest, WorkedExampleMergeAndLiteral) {
  TestPatch p = WorkedExample();
  std::string bytes = p.Encode();
  ASSERT_EQ(std::string("\xF6\x00", 2), bytes.substr(128, 2));
  ASSERT_EQ("XYZ", bytes.substr(130));
  EXPECT_EQ(TVX_OK, ApplyBytes(bytes, kOld));
  ExpectNewStamped("aXcdYZ");
  EXPECT_EQ(kOld, dir_.Read("old"));
  EXPECT_STREQ("OK!", TVX_GetErrorText());
}

TEST_F(ApplyTest, WorkedExampleJumpThenCopies) {
  TestPatch p(2);
  p.Seek(4);
  p.Copy();
  p.Copy();
  p.Seal("efgh", kOld);
  std::string bytes = p.Encode();
  ASSERT_EQ(std::string("\x11\x00\x00\x00", 4), bytes.substr(128));
  EXPECT_EQ(TVX_OK, ApplyBytes(bytes, kOld));
  ExpectNewStamped("efgh");
}

// Jumps go backwards and forwards to any byte; copies continue behind
// them.
TEST_F(ApplyTest, JumpsMoveOldForCopiesAfterThem) {
  TestPatch p(3);
  p.Seek(5);      // fgh
  p.Seek(1);      // bcd
  p.Copy();       // efg
  p.Seek(6);      // gh: the short last block
  p.Copy();       // length 0
  p.Seal("fghbcdefggh", kOld);
  EXPECT_EQ(TVX_OK, Apply(p));
  ExpectNewStamped("fghbcdefggh");
}

// A jump of length 0 reads nothing from OLD, wherever it points.
TEST_F(ApplyTest, EmptyJumpReadsNoOld) {
  TestPatch p(2);
  p.Literal("AB");
  p.Seek(0xFFFFFF);
  p.Copy();
  p.Seal("AB", kOld);
  EXPECT_EQ(TVX_OK, Apply(p));
  ExpectNewStamped("AB");
}

TEST_F(ApplyTest, MergeAllKeepAndAllReplace) {
  TestPatch p(4);
  p.Merge("1111", "");
  p.Merge("0000", "WXYZ");  // still advances OLD by 4
  p.Copy();                 // length 0
  p.Seal("abcdWXYZ", kOld);
  EXPECT_EQ(TVX_OK, Apply(p));
  ExpectNewStamped("abcdWXYZ");
}

TEST_F(ApplyTest, ShortLastBlockAndEmptyClosingBlock) {
  TestPatch p(3);
  p.Copy();              // abc
  p.Merge("10", "Q");    // dQ: the short block has two bits
  p.Copy();              // length 0
  p.Seal("abcdQ", kOld);
  EXPECT_EQ(TVX_OK, Apply(p));
  ExpectNewStamped("abcdQ");
}

TEST_F(ApplyTest, PasswordKeysTheControlStream) {
  ASSERT_EQ(0x56u, NameHash("abc") & 0xFF);
  TestPatch p = WorkedExample("abc");
  std::string bytes = p.Encode();
  ASSERT_EQ(std::string("\xA0\x56", 2), bytes.substr(128, 2));  // F6^56, 00^56

  EXPECT_EQ(TVX_ERR_PASSWORD, ApplyBytes(bytes, kOld));
  EXPECT_FALSE(dir_.Exists("new"));
  TVX_SetPassword("abd");
  EXPECT_EQ(TVX_ERR_PASSWORD, ApplyBytes(bytes, kOld));
  TVX_SetPassword("abc");
  EXPECT_EQ(TVX_OK, ApplyBytes(bytes, kOld));
  ExpectNewStamped("aXcdYZ");
}

TEST_F(ApplyTest, PasswordKeepsOnly127Characters) {
  std::string longText(200, 'k');
  TestPatch p = WorkedExample(longText.substr(0, 127));
  TVX_SetPassword(longText.c_str());
  EXPECT_EQ(TVX_OK, Apply(p));
}

// A patch without password decodes with key 0 and empties the password.
TEST_F(ApplyTest, PatchWithoutPasswordEmptiesIt) {
  TVX_SetPassword("abc");
  EXPECT_EQ(TVX_OK, Apply(WorkedExample()));
  ExpectNewStamped("aXcdYZ");
  EXPECT_EQ(TVX_ERR_PASSWORD, Apply(WorkedExample("abc")));
}

// One password serves apply after apply until a patch without password
// empties it; it is then set again for the next protected patch.
TEST_F(ApplyTest, PasswordServesEveryApplyUntilAPatchWithoutOne) {
  const struct {
    const char* what;
    const char* setBefore;  // nullptr: the password is not set again
    std::string patch;
    TvxError code;
  } steps[] = {
      {"protected", "pw", WorkedExample("pw").Encode(), TVX_OK},
      {"protected again", nullptr, WorkedExample("pw").Encode(), TVX_OK},
      {"without password", nullptr, WorkedExample().Encode(), TVX_OK},
      {"protected after it", nullptr, WorkedExample("pw").Encode(),
       TVX_ERR_PASSWORD},
      {"protected, set again", "pw", WorkedExample("pw").Encode(), TVX_OK},
  };
  for (const auto& step : steps) {
    if (step.setBefore != nullptr) TVX_SetPassword(step.setBefore);
    std::remove(dir_.Path("new").c_str());
    EXPECT_EQ(step.code, ApplyBytes(step.patch, kOld)) << step.what;
  }
}

// Only a patch without password whose magic and version passed empties
// the password; every other apply, refused or not, leaves it as it was.
TEST_F(ApplyTest, OnlyAPatchWithoutPasswordEmptiesIt) {
  TestPatch lowerMagic = WorkedExample(), version = WorkedExample();
  std::memcpy(lowerMagic.header.magic, "tvx", 4);
  std::memcpy(version.header.version, "1.51", 5);
  TestPatch blockSize0 = WorkedExample(), wrongOld = WorkedExample();
  blockSize0.header.blockSize = 0;
  wrongOld.header.oldCrc ^= 1;
  const struct {
    const char* what;
    TvxError code;
    std::string patch;  // "" for no patch file
    bool emptied;
  } cases[] = {
      {"no patch", TVX_ERR_OPEN_PATCH, "", false},
      {"magic in small letters", TVX_ERR_BAD_PATCH, lowerMagic.Encode(), false},
      {"another version", TVX_ERR_VERSION, version.Encode(), false},
      {"cut in its header", TVX_ERR_BAD_PATCH,
       WorkedExample().Encode().substr(0, 100), false},
      {"another password", TVX_ERR_PASSWORD, WorkedExample("other").Encode(),
       false},
      {"this password", TVX_OK, WorkedExample("pw").Encode(), false},
      {"without password, block size 0", TVX_ERR_BAD_PATCH,
       blockSize0.Encode(), true},
      {"without password, wrong OLD", TVX_ERR_WRONG_OLD, wrongOld.Encode(),
       true},
      {"without password", TVX_OK, WorkedExample().Encode(), true},
  };
  for (const auto& c : cases) {
    std::remove(dir_.Path("p.pat").c_str());
    std::remove(dir_.Path("new").c_str());
    if (!c.patch.empty()) dir_.Write("p.pat", c.patch);
    dir_.Write("old", kOld);
    TVX_SetPassword("pw");
    EXPECT_EQ(c.code, TVX_Apply(dir_.Path("p.pat").c_str(),
                                dir_.Path("old").c_str(),
                                dir_.Path("new").c_str()))
        << c.what;
    std::remove(dir_.Path("new").c_str());
    EXPECT_EQ(c.emptied ? TVX_ERR_PASSWORD : TVX_OK,
              Apply(WorkedExample("pw")))
        << c.what;
  }
}

// The refusals before NEW is created, in their order: each case is also
// wrong in every way tested after it, so the first test is the one seen.
TEST_F(ApplyTest, RefusalsLeaveNewUntouched) {
  TVX_SetPassword("pw");
  TestPatch good = WorkedExample("pw");
  std::string missingDir = dir_.Path("no/such/dir/new");
  struct Case {
    const char* what;
    TvxError code;
    std::string patch;  // "" for no patch file
    bool oldPresent;
    std::string old;
  };
  TestPatch lowerMagic = good, version = good, password = good, wrongOld = good;
  std::memcpy(lowerMagic.header.magic, "tvx", 4);
  std::memcpy(version.header.version, "1.51", 5);
  password.Seal("aXcdYZ", kOld, "other");
  wrongOld.header.oldCrc ^= 1;
  // Two control bytes describe at most eight blocks of blockSize bytes.
  TestPatch claimsTooMuch = password;
  claimsTooMuch.header.blockCount = 100;
  claimsTooMuch.header.newSize = 8 * claimsTooMuch.header.blockSize + 1;
  Case cases[] = {
      {"no patch", TVX_ERR_OPEN_PATCH, "", false, ""},
      {"magic in small letters", TVX_ERR_BAD_PATCH, lowerMagic.Encode(), false, ""},
      {"another version", TVX_ERR_VERSION, version.Encode(), false, ""},
      {"NEW size beyond its blocks", TVX_ERR_BAD_PATCH, claimsTooMuch.Encode(),
       false, ""},
      {"another password", TVX_ERR_PASSWORD, password.Encode(), false, ""},
      {"no OLD", TVX_ERR_OPEN_OLD, good.Encode(), false, ""},
      {"wrong OLD", TVX_ERR_WRONG_OLD, wrongOld.Encode(), true, kOld},
  };
  for (const Case& c : cases) {
    PlantNew("earlier");
    std::remove(dir_.Path("p.pat").c_str());
    std::remove(dir_.Path("old").c_str());
    if (!c.patch.empty()) dir_.Write("p.pat", c.patch);
    if (c.oldPresent) dir_.Write("old", c.old);
    TVX_SetPassword("pw");
    EXPECT_EQ(c.code, TVX_Apply(dir_.Path("p.pat").c_str(),
                                dir_.Path("old").c_str(),
                                dir_.Path("new").c_str()))
        << c.what;
    TVX_SetPassword("pw");
    EXPECT_EQ(c.code, TVX_Apply(dir_.Path("p.pat").c_str(),
                                dir_.Path("old").c_str(), missingDir.c_str()))
        << c.what << " (NEW not creatable)";
    ExpectNewUntouched("earlier");
    EXPECT_STREQ(TVX_ErrorText(c.code), TVX_GetErrorText());
  }
  // Everything right but NEW cannot be created.
  dir_.Write("p.pat", good.Encode());
  dir_.Write("old", kOld);
  TVX_SetPassword("pw");
  EXPECT_EQ(TVX_ERR_CREATE_NEW,
            TVX_Apply(dir_.Path("p.pat").c_str(), dir_.Path("old").c_str(),
                      missingDir.c_str()));
}

// Wraps the host installed now, and is the installed host while it exists.
class InstalledWrapper : public Os2HostWrapper {
 protected:
  InstalledWrapper() : Os2HostWrapper(CurrentOs2Host()) {}

 private:
  ScopedOs2Host installed_{this};
};

// Passes every call on, but opening `path` fails from its second open on:
// an OLD that is checksummed fine and then cannot be opened for the build.
class SecondOpenFails : public InstalledWrapper {
 public:
  explicit SecondOpenFails(std::string path) : path_(std::move(path)) {}
  std::FILE* OsFileOpen(const char* path, const char* mode) override {
    if (path_ == path && ++opens_ > 1) return nullptr;
    return Os2HostWrapper::OsFileOpen(path, mode);
  }

 private:
  std::string path_;
  int opens_ = 0;
};

TEST_F(ApplyTest, OldThatCannotBeOpenedAfterItsChecksumIsRefused) {
  PlantNew("earlier");
  dir_.Write("p.pat", WorkedExample().Encode());
  dir_.Write("old", kOld);
  {
    SecondOpenFails faults(dir_.Path("old"));
    EXPECT_EQ(TVX_ERR_OPEN_OLD,
              TVX_Apply(dir_.Path("p.pat").c_str(), dir_.Path("old").c_str(),
                        dir_.Path("new").c_str()));
  }
  ExpectNewUntouched("earlier");
}

TEST_F(ApplyTest, SamePathInOtherCaseIsRefusedAndNothingCreated) {
  dir_.Write("p.pat", WorkedExample().Encode());
  dir_.Write("old.bin", kOld);
  EXPECT_EQ(TVX_ERR_SAME_FILE,
            TVX_Apply(dir_.Path("p.pat").c_str(), dir_.Path("old.bin").c_str(),
                      dir_.Path("OLD.Bin").c_str()));
  EXPECT_FALSE(dir_.Exists("OLD.Bin"));
  EXPECT_EQ(kOld, dir_.Read("old.bin"));
}

// A NEW that already carries newCrc wins over every later test.
TEST_F(ApplyTest, AlreadyPatchedNewIsNeitherWrittenNorStamped) {
  PlantNew("aXcdYZ");
  dir_.Write("p.pat", WorkedExample().Encode());
  EXPECT_EQ(TVX_ERR_ALREADY_PATCHED,
            TVX_Apply(dir_.Path("p.pat").c_str(), dir_.Path("none").c_str(),
                      dir_.Path("new").c_str()));
  ExpectNewUntouched("aXcdYZ");
  EXPECT_EQ(TVX_ERR_ALREADY_PATCHED, Apply(WorkedExample(), "wrong OLD"));
  ExpectNewUntouched("aXcdYZ");
}

TEST_F(ApplyTest, EmptyNewFile) {
  TestPatch p(4);
  p.Copy();
  p.Seal("", kOld);
  ASSERT_EQ(std::string(1, '\0'), p.Encode().substr(128));
  // No NEW file counts as checksum 0, which is the empty file's.
  EXPECT_EQ(TVX_ERR_ALREADY_PATCHED, Apply(p));
  EXPECT_FALSE(dir_.Exists("new"));
  PlantNew("earlier");
  EXPECT_EQ(TVX_OK, Apply(p));
  ExpectNewStamped("");
}

TEST_F(ApplyTest, NoBlocksGivesEmptyStampedNew) {
  TestPatch p = WorkedExample();
  p.header.blockCount = 0;
  EXPECT_EQ(TVX_ERR_NEW_CORRUPT, Apply(p));
  ExpectNewStamped("");
  p.header.newCrc = 0;
  PlantNew("earlier");
  EXPECT_EQ(TVX_OK, Apply(p));
  ExpectNewStamped("");
}

// A NEW beyond the size written unproven is decoded once into nothing
// first: a false claim leaves NEW empty, where the bytes decoded from it
// would have stayed in place.
TEST_F(ApplyTest, LargeFalseClaimWritesNothing) {
  TestPatch p(TVX_MAX_BLOCK_SIZE);
  uint32_t blocks = TVX_WRITE_UNPROVEN_LIMIT / TVX_MAX_BLOCK_SIZE + 1;
  for (uint32_t i = 0; i < blocks; ++i) p.Copy();
  // Two blocks of OLD would be decoded before the copies run past its end.
  std::string old(2 * TVX_MAX_BLOCK_SIZE, 'o');
  p.Seal(old, old);
  p.header.newSize = TVX_WRITE_UNPROVEN_LIMIT + 1;
  PlantNew("earlier");
  EXPECT_EQ(TVX_ERR_NEW_CORRUPT, Apply(p, old));
  ExpectNewStamped("");
}

TEST_F(ApplyTest, WrongResultIsKeptStampedAndReported) {
  TestPatch p = WorkedExample();
  p.header.newCrc ^= 0x100;
  EXPECT_EQ(TVX_ERR_NEW_CORRUPT, Apply(p));
  ExpectNewStamped("aXcdYZ");
  EXPECT_STREQ("General failure: NEW file corrupted!", TVX_GetErrorText());
}

// Patches whose header does not fit the file: refused with 3 before the
// password or any file is looked at.
TEST_F(ApplyTest, MalformedHeadersAreInvalid) {
  std::string valid = WorkedExample().Encode();
  auto with = [](void (*change)(TestPatch&)) {
    TestPatch p = WorkedExample();
    change(p);
    return p.Encode();
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"blockSize 0", with([](TestPatch& p) { p.header.blockSize = 0; })},
      {"blockSize 257", with([](TestPatch& p) { p.header.blockSize = 257; })},
      {"comment over 2047",
       with([](TestPatch& p) {
         p.comment = std::string(2048, 'c');
         p.Seal("aXcdYZ", kOld);
       })},
      {"ends inside the header", valid.substr(0, 100)},
      {"ends after magic and version", valid.substr(0, 9)},
      {"ends inside the strings",
       with([](TestPatch& p) { p.header.authorLength = 200; })},
      {"control longer than the file",
       with([](TestPatch& p) { p.header.controlLength = 6; })},
      {"control length near 4 GiB",
       with([](TestPatch& p) { p.header.controlLength = 0xFFFFFFFF; })},
      {"data offset past the end",
       with([](TestPatch& p) { p.header.dataOffset = 134; })},
      {"data offset near 4 GiB",
       with([](TestPatch& p) { p.header.dataOffset = 0xFFFFFFF0; })},
  };
  for (const Case& c : cases) {
    PlantNew("earlier");
    EXPECT_EQ(TVX_ERR_BAD_PATCH, ApplyBytes(c.bytes, kOld)) << c.what;
    ExpectNewUntouched("earlier");
  }
  // The limits themselves are served.
  TestPatch big(256);
  big.Literal(std::string(256, 'L'));
  big.Copy();
  big.Seal(std::string(256, 'L'), kOld);
  EXPECT_EQ(TVX_OK, Apply(big));
  TestPatch edge = WorkedExample();
  edge.header.dataOffset = uint32_t(valid.size());  // no literal data
  edge.header.newCrc = Crc32String("a");
  EXPECT_EQ(TVX_ERR_NEW_CORRUPT, Apply(edge));
  ExpectNewStamped("");  // the merge's literal byte is missing
}

// Patches that run out inside the block loop end it there; the blocks
// decoded whole stay, and the proof reports the rest.
TEST_F(ApplyTest, PatchesThatRunShortEndTheLoop) {
  struct Case {
    const char* what;
    uint16_t blockSize;
    void (*blocks)(TestPatch&);
    std::string expect;  // NEW as decoded
  } cases[] = {
      {"control bits run out inside a jump", 4,
       [](TestPatch& p) {
         p.Copy();
         p.Copy();
         p.control().Bits(1, 1);  // the jump's opcode, then 3 of its 24 bits
         p.control().Bits(0, 3);
       },
       "abcdefgh"},
      {"literal data end early", 4,
       [](TestPatch& p) { p.Merge("1011", "X"); p.Literal("Y"); }, "aXcd"},
      {"merge reads past OLD's end", 3,
       [](TestPatch& p) { p.Seek(5); p.Merge("101", "Q"); }, "fgh"},
      {"jump past OLD's end", 4,
       [](TestPatch& p) { p.Copy(); p.Seek(6); }, "abcd"},
      {"copy past OLD's end", 4,
       [](TestPatch& p) { p.Seek(2); p.Copy(); }, "cdef"},
  };
  for (const Case& c : cases) {
    TestPatch p(c.blockSize);
    c.blocks(p);
    // NEW should have been ten bytes long, in more blocks than given.
    p.Seal("0123456789", kOld);
    p.header.blockCount += 3;
    std::remove(dir_.Path("new").c_str());
    EXPECT_EQ(TVX_ERR_NEW_CORRUPT, Apply(p)) << c.what;
    ExpectNewStamped(c.expect);
  }
}

TEST_F(ApplyTest, UnrepresentableWriteTimeDoesNotFailTheApply) {
  TestPatch p = WorkedExample();
  p.header.newWriteTime = 0x80000000u;  // negative as a signed count
  p.header.newAccessTime = 0xFFFFFFFFu;
  PlantNew("earlier");
  EXPECT_EQ(TVX_OK, Apply(p));
  EXPECT_EQ("aXcdYZ", dir_.Read("new"));
  EXPECT_GT(dir_.WriteTime("new"), 1000000);  // the time of its writing
}

// Out of memory: the control buffer cannot be had. Run in a child whose
// address space is capped, with a sparse patch that justifies a control
// stream larger than the cap.
TEST_F(ApplyTest, OutOfMemoryLeavesEmptyStampedNew) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more than the cap";
#endif
  const uint32_t control = 512u << 20;
  TestPatch p = WorkedExample();
  p.header.controlLength = control;
  p.header.dataOffset = 128 + control;
  std::string path = dir_.Write("p.pat", p.Encode());
  ASSERT_EQ(0, truncate(path.c_str(), off_t(128) + control + 16));
  dir_.Write("old", kOld);
  PlantNew("earlier");

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit cap;
    cap.rlim_cur = cap.rlim_max = 256u << 20;
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    cap.rlim_cur = cap.rlim_max =
        pages * sysconf(_SC_PAGESIZE) + (64u << 20);
    setrlimit(RLIMIT_AS, &cap);
    TvxError result = TVX_Apply(path.c_str(), dir_.Path("old").c_str(),
                                dir_.Path("new").c_str());
    bool textOk = std::strcmp(TVX_GetErrorText(), "Out of memory!") == 0;
    // Nothing stays busy: the next apply is served.
    bool idle = TVX_Apply(dir_.Path("none").c_str(), "", "") == 2;
    _exit(result == TVX_ERR_MEMORY && textOk && idle ? 0 : 100 + result);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ExpectNewStamped("");
}

// ---- The system's reason beside the engine's code ----

// A read or write that the system refuses leaves its errno and its file in
// the engine, beside the code and text of the result, which stay the
// engine's; the next apply starts without it.
TEST_F(ApplyTest, ARefusedReadOrWriteIsKeptBesideTheResult) {
  dir_.Write("old", kOld);
  dir_.Write("p.pat", WorkedExample().Encode());
  ASSERT_EQ(0, mkdir(dir_.Path("dir.pat").c_str(), 0755));
  TvxEngine engine;

  // A patch that cannot be opened, and one that opens but whose reads
  // fail (the process's own memory at address 0 reads with EIO).
  EXPECT_EQ(TVX_ERR_OPEN_PATCH,
            TvxApplyFile(engine, dir_.Path("dir.pat").c_str(), dir_.Path("old").c_str(),
                         dir_.Path("new").c_str()));
  EXPECT_NE(0, engine.systemError);
  EXPECT_EQ(TvxFileRole::kPatch, engine.systemErrorFile);
  EXPECT_EQ(TVX_ERR_BAD_PATCH, TvxApplyFile(engine, "/proc/self/mem", dir_.Path("old").c_str(),
                                            dir_.Path("new").c_str()));
  EXPECT_STREQ("Invalid TVX file!", TvxLastErrorText(engine));
  EXPECT_EQ(EIO, engine.systemError);
  EXPECT_EQ(TvxFileRole::kPatch, engine.systemErrorFile);

  // A NEW that the system lets grow to 2 bytes only, in a child: the
  // rebuild is found corrupt, and the reason is the refused write.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit cap;
    cap.rlim_cur = cap.rlim_max = 2;
    setrlimit(RLIMIT_FSIZE, &cap);
    const TvxError result = TvxApplyFile(engine, dir_.Path("p.pat").c_str(),
                                         dir_.Path("old").c_str(), dir_.Path("new").c_str());
    _exit(result == TVX_ERR_NEW_CORRUPT && engine.systemError == EFBIG &&
                  engine.systemErrorFile == TvxFileRole::kNew
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));

  // Served without a refusal, the apply keeps none from before.
  std::remove(dir_.Path("new").c_str());
  EXPECT_EQ(TVX_OK, TvxApplyFile(engine, dir_.Path("p.pat").c_str(), dir_.Path("old").c_str(),
                                 dir_.Path("new").c_str()));
  EXPECT_EQ(0, engine.systemError);
  EXPECT_EQ(TvxFileRole::kNone, engine.systemErrorFile);
}

// ---- Each file read once ----

// n bytes of a fixed random sequence.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; i += 4) {
    uint32_t word = rng();
    std::memcpy(&bytes[i], &word, std::min<size_t>(4, n - i));
  }
  return bytes;
}

// Passes every call on, and counts per path the bytes read through the
// streams it opens and the opens for reading that come after an open for
// writing.
class ReadCounter : public InstalledWrapper {
 public:
  std::FILE* OsFileOpen(const char* path, const char* mode) override {
    std::FILE* file = Os2HostWrapper::OsFileOpen(path, mode);
    if (file == nullptr) return nullptr;
    if (mode[0] == 'w') written_.insert(path);
    else if (written_.count(path) != 0) ++readBack_[path];
    cookie_io_functions_t io = {Read, Write, Seek, Close};
    return fopencookie(new Counted{file, &bytesRead_[path]}, mode, io);
  }

  size_t BytesRead(const std::string& path) { return bytesRead_[path]; }
  int ReadBack(const std::string& path) { return readBack_[path]; }

 private:
  struct Counted {
    std::FILE* file;
    size_t* bytesRead;
  };
  static ssize_t Read(void* cookie, char* buffer, size_t size) {
    auto* c = static_cast<Counted*>(cookie);
    size_t got = std::fread(buffer, 1, size, c->file);
    *c->bytesRead += got;
    return std::ferror(c->file) ? -1 : ssize_t(got);
  }
  static ssize_t Write(void* cookie, const char* buffer, size_t size) {
    auto* c = static_cast<Counted*>(cookie);
    return ssize_t(std::fwrite(buffer, 1, size, c->file));
  }
  static int Seek(void* cookie, off64_t* offset, int whence) {
    auto* c = static_cast<Counted*>(cookie);
    if (fseeko(c->file, *offset, whence) != 0) return -1;
    *offset = ftello(c->file);
    return 0;
  }
  static int Close(void* cookie) {
    auto* c = static_cast<Counted*>(cookie);
    int rc = std::fclose(c->file);
    delete c;
    return rc;
  }

  std::map<std::string, size_t> bytesRead_;
  std::map<std::string, int> readBack_;
  std::set<std::string> written_;
};

// OLD's bytes are read once, for its checksum and the block loop together,
// and NEW is proven without being read back.
TEST_F(ApplyTest, OldIsReadOnceAndNewIsNotReadBack) {
  dir_.Write("p.pat", WorkedExample().Encode());
  dir_.Write("old", kOld);
  ReadCounter counter;
  EXPECT_EQ(TVX_OK, TVX_Apply(dir_.Path("p.pat").c_str(),
                              dir_.Path("old").c_str(),
                              dir_.Path("new").c_str()));
  EXPECT_EQ(kOld.size(), counter.BytesRead(dir_.Path("old")));
  EXPECT_EQ(0, counter.ReadBack(dir_.Path("new")));
  ExpectNewStamped("aXcdYZ");
}

// An OLD longer than the jumps reach: the bytes beyond the part kept for
// the loop still count in its checksum, and copies run on into them.
TEST_F(ApplyTest, OldBeyondTheJumpsReachIsCheckedWhole) {
  std::string old = RandomBytes(TVX_OLD_HEAD_BYTES + 100000, 11);
  // From the last offset a jump reaches, on past the kept part.
  const uint32_t from = TVX_MAX_SEEK_OFFSET;
  const size_t blocks = 500;
  ASSERT_GT(from + blocks * 256, TVX_OLD_HEAD_BYTES);
  TestPatch p(256);
  p.Seek(from);
  for (size_t i = 1; i < blocks; ++i) p.Copy();
  p.Copy();  // length 0
  std::string expect = old.substr(from, blocks * 256);
  p.Seal(expect, old);
  struct Case {
    const char* what;
    size_t changed;  // offset of a changed byte, or npos
    TvxError code;
  } cases[] = {
      {"OLD as made from", std::string::npos, TVX_OK},
      {"first byte past the kept part", TVX_OLD_HEAD_BYTES, TVX_ERR_WRONG_OLD},
      {"last byte", old.size() - 1, TVX_ERR_WRONG_OLD},
  };
  for (const Case& c : cases) {
    std::string given = old;
    if (c.changed != std::string::npos) given[c.changed] ^= 1;
    std::remove(dir_.Path("new").c_str());
    EXPECT_EQ(c.code, Apply(p, given)) << c.what;
    if (c.code == TVX_OK) {
      EXPECT_TRUE(expect == dir_.Read("new")) << c.what;
    } else {
      EXPECT_FALSE(dir_.Exists("new")) << c.what;
    }
  }
}

// Runs body in a child whose address space is capped at what it uses now
// plus headroom; returns the child's exit status, -1 when it did not exit.
// Large blocks are mapped and unmapped on their own, so that what is freed
// is given back at once, whatever the parent's heap went through.
int ExitStatusUnderCap(size_t headroom, const std::function<int()>& body) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    rlimit cap;
    cap.rlim_cur = cap.rlim_max = pages * sysconf(_SC_PAGESIZE) + headroom;
    setrlimit(RLIMIT_AS, &cap);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Where the memory to keep OLD's first bytes cannot be had, OLD is checked
// and read as it comes, with the same outcomes. Run in a child whose
// address space is capped below OLD's size.
TEST_F(ApplyTest, WithoutMemoryToKeepOldTheOutcomesStay) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more than the cap";
#endif
  const size_t oldSize = 8u << 20;
  std::string old = RandomBytes(oldSize, 12);
  const uint32_t from = 5u << 20;
  TestPatch p(256);
  p.Seek(from);
  for (int i = 0; i < 3; ++i) p.Copy();
  p.Copy();  // length 0
  std::string expect = old.substr(from, 1024);
  p.Seal(expect, old);
  std::string wrongOld = old;
  wrongOld[oldSize - 1] ^= 1;
  struct Case {
    const char* what;
    const std::string* old;
    TvxError code;
  } cases[] = {
      {"OLD as made from", &old, TVX_OK},
      {"wrong OLD", &wrongOld, TVX_ERR_WRONG_OLD},
  };
  for (const Case& c : cases) {
    std::string patch = dir_.Write("p.pat", p.Encode());
    std::string oldPath = dir_.Write("old", *c.old);
    std::remove(dir_.Path("new").c_str());
    int status = ExitStatusUnderCap(4u << 20, [&] {
      // The premise: OLD's bytes do not fit.
      std::unique_ptr<unsigned char[]> room(new (std::nothrow)
                                                unsigned char[oldSize]);
      if (room) return 99;
      TvxError result = TVX_Apply(patch.c_str(), oldPath.c_str(),
                                  dir_.Path("new").c_str());
      return result == c.code ? 0 : 100 + result;
    });
    EXPECT_EQ(0, status) << c.what;
    if (c.code == TVX_OK) {
      EXPECT_TRUE(expect == dir_.Read("new")) << c.what;
    } else {
      EXPECT_FALSE(dir_.Exists("new")) << c.what;
    }
  }
}

// The loop's own buffers come before OLD's kept head: where both do not
// fit, the head is given up and the apply is served as without it.
TEST_F(ApplyTest, TheLoopsMemoryComesBeforeOldsKeptHead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more than the cap";
#endif
  const size_t oldSize = 10u << 20;
  const uint32_t control = 8u << 20;
  std::string old = RandomBytes(oldSize, 13);
  TestPatch p(256);
  for (int i = 0; i < 4; ++i) p.Copy();
  p.Copy();  // length 0
  std::string expect = old.substr(0, 1024);
  p.Seal(expect, old);
  // A control stream far longer than its blocks need, ending in zeros.
  p.header.controlLength = control;
  p.header.dataOffset = TVX_HEADER_SIZE + control;
  std::string patch = dir_.Write("p.pat", p.Encode());
  ASSERT_EQ(0, truncate(patch.c_str(), off_t(p.header.dataOffset)));
  std::string oldPath = dir_.Write("old", old);

  int status = ExitStatusUnderCap(12u << 20, [&] {
    // The premise: OLD's head and the control stream do not fit together.
    std::unique_ptr<unsigned char[]> head(new (std::nothrow)
                                              unsigned char[oldSize]);
    std::unique_ptr<unsigned char[]> stream(new (std::nothrow)
                                                unsigned char[control]);
    if (head && stream) return 99;
    head.reset();
    stream.reset();
    TvxError result = TVX_Apply(patch.c_str(), oldPath.c_str(),
                                dir_.Path("new").c_str());
    return result == TVX_OK ? 0 : 100 + result;
  });
  EXPECT_EQ(0, status);
  EXPECT_TRUE(expect == dir_.Read("new"));
}

// Passes every call on, but NEW's stream takes its bytes and loses them:
// its close reports the failure, and the file stays empty.
class NewLostAtClose : public InstalledWrapper {
 public:
  explicit NewLostAtClose(std::string path) : path_(std::move(path)) {}
  std::FILE* OsFileOpen(const char* path, const char* mode) override {
    std::FILE* file = Os2HostWrapper::OsFileOpen(path, mode);
    if (file == nullptr || path_ != path || mode[0] != 'w') return file;
    cookie_io_functions_t io = {nullptr, Swallow, nullptr, FailClose};
    return fopencookie(file, mode, io);
  }

 private:
  static ssize_t Swallow(void*, const char*, size_t size) {
    return ssize_t(size);
  }
  static int FailClose(void* cookie) {
    std::fclose(static_cast<std::FILE*>(cookie));
    errno = EIO;
    return -1;
  }
  std::string path_;
};

// NEW is proven by what it holds: a write the disk refuses, or bytes lost
// at the close, give a NEW that is reported corrupt, kept and stamped.
TEST_F(ApplyTest, NewThatDoesNotHoldItsBytesIsCorrupt) {
  struct Case {
    const char* what;
    bool diskFills;  // else: lost at the close
    std::string holds;
  } cases[] = {
      {"disk full after three bytes", true, "aXc"},
      {"bytes lost at the close", false, ""},
  };
  for (const Case& c : cases) {
    std::remove(dir_.Path("new").c_str());
    TvxError result;
    if (c.diskFills) {
      FaultHost faults;
      faults.FullAfter("*new", 3);
      result = Apply(WorkedExample());
    } else {
      NewLostAtClose faults(dir_.Path("new"));
      result = Apply(WorkedExample());
    }
    EXPECT_EQ(TVX_ERR_NEW_CORRUPT, result) << c.what;
    ExpectNewStamped(c.holds);
  }
}

// ---- Progress ----

int gCalls;
int gOtherCalls;
TvxError gNested;
std::string gNestedText;
std::string gPatch, gOld, gNew;

void CountCall() { ++gCalls; }
void CountOther() { ++gOtherCalls; }
void NestedApply() {
  ++gCalls;
  gNested = TVX_Apply(gPatch.c_str(), gOld.c_str(), gNew.c_str());
  gNestedText = TVX_GetErrorText();
  TvxHeadInfo info;
  if (TVX_ReadHead(gPatch.c_str(), &info) != TVX_HEAD_OK) gNested = 99;
}
void SwitchCallback() {
  ++gCalls;
  TVX_SetProgress(CountOther, 1);
}

class ProgressTest : public ApplyTest {
 protected:
  // Seven blocks of one byte each, and the closing empty block: 8 blocks.
  TestPatch EightBlocks() {
    TestPatch p(1);
    for (int i = 0; i < 7; ++i) p.Copy();
    p.Copy();
    p.Seal("abcdefg", kOld);
    return p;
  }
  void SetUp() override {
    ApplyTest::SetUp();
    gCalls = gOtherCalls = 0;
  }
};

TEST_F(ProgressTest, CallsBeforeEveryIntervalthBlock) {
  struct Case {
    int16_t interval;
    int calls;
  } cases[] = {
      {1, 8}, {3, 3}, {4, 2}, {7, 2}, {8, 1}, {100, 1}, {32767, 1},
      {-1, 1}, {-32768, 1}, {0, 8},  // 0 is served as 1
  };
  for (const Case& c : cases) {
    gCalls = 0;
    std::remove(dir_.Path("new").c_str());
    TVX_SetProgress(CountCall, c.interval);
    EXPECT_EQ(TVX_OK, Apply(EightBlocks())) << c.interval;
    EXPECT_EQ(c.calls, gCalls) << c.interval;
  }
  TVX_SetProgress(nullptr, 1);
  gCalls = 0;
  std::remove(dir_.Path("new").c_str());
  EXPECT_EQ(TVX_OK, Apply(EightBlocks()));
  EXPECT_EQ(0, gCalls);
}

TEST_F(ProgressTest, NoBlocksNoCalls) {
  TestPatch p = EightBlocks();
  p.header.blockCount = 0;
  TVX_SetProgress(CountCall, 1);
  EXPECT_EQ(TVX_ERR_NEW_CORRUPT, Apply(p));
  EXPECT_EQ(0, gCalls);
}

TEST_F(ProgressTest, ApplyFromCallbackIsTurnedAwayAndRunningApplyGoesOn) {
  dir_.Write("p.pat", EightBlocks().Encode());
  dir_.Write("old", kOld);
  gPatch = dir_.Path("p.pat");
  gOld = dir_.Path("old");
  gNew = dir_.Path("other");
  gNested = 0;
  TVX_SetProgress(NestedApply, 4);
  EXPECT_EQ(TVX_OK, TVX_Apply(gPatch.c_str(), gOld.c_str(),
                              dir_.Path("new").c_str()));
  EXPECT_EQ(2, gCalls);
  EXPECT_EQ(TVX_ERR_BUSY, gNested);
  EXPECT_EQ("Can't run more than one patch in the same time!", gNestedText);
  EXPECT_STREQ("OK!", TVX_GetErrorText());
  EXPECT_EQ("abcdefg", dir_.Read("new"));
  EXPECT_FALSE(dir_.Exists("other"));
}

// A new callback takes over at once; the new interval only from the next
// apply on.
TEST_F(ProgressTest, SetProgressFromCallback) {
  TVX_SetProgress(SwitchCallback, 3);
  EXPECT_EQ(TVX_OK, Apply(EightBlocks()));
  EXPECT_EQ(1, gCalls);       // block 0
  EXPECT_EQ(2, gOtherCalls);  // blocks 3 and 6
  std::remove(dir_.Path("new").c_str());
  EXPECT_EQ(TVX_OK, Apply(EightBlocks()));
  EXPECT_EQ(1, gCalls);
  EXPECT_EQ(2 + 8, gOtherCalls);
}

// ---- Contexts and engines of their own ----

TvxRebuildContext* gNestedContext;
TvxError gStreamResult;
std::string gStreamOut;

void RebuildOnStreams() {
  ++gCalls;
  std::string patch = WorkedExample().Encode();
  TvxMemoryInput patchInput(patch.data(), patch.size());
  TvxMemoryInput oldInput(kOld.data(), kOld.size());
  TvxStringOutput out;
  gStreamResult = TvxApplyStreams(*gNestedContext, patchInput, oldInput, out,
                                  "", TvxProgress());
  gStreamOut = out.bytes;
}

// A rebuild started from the progress callback of a running one is refused
// on the same context, its output untouched, and served on a context of
// its own; the running rebuild goes on unharmed either way, and its
// context is free again afterwards.
TEST_F(ProgressTest, RebuildFromCallbackNeedsAContextOfItsOwn) {
  TvxRebuildContext running, own;
  const struct {
    const char* what;
    TvxRebuildContext* nested;
    TvxError code;
    std::string out;
  } cases[] = {
      {"same context", &running, TVX_ERR_BUSY, ""},
      {"context of its own", &own, TVX_OK, "aXcdYZ"},
  };
  const std::string patch = EightBlocks().Encode();
  for (const auto& c : cases) {
    gCalls = 0;
    gNestedContext = c.nested;
    gStreamResult = 99;
    gStreamOut = "not called";
    TvxMemoryInput patchInput(patch.data(), patch.size());
    TvxMemoryInput oldInput(kOld.data(), kOld.size());
    TvxStringOutput out;
    const TvxProgressFn callback = RebuildOnStreams;
    TvxProgress progress;
    progress.callback = &callback;
    progress.interval = 4;  // blocks 0 and 4: NEW's first bytes are pending
    EXPECT_EQ(TVX_OK, TvxApplyStreams(running, patchInput, oldInput, out, "",
                                      progress))
        << c.what;
    EXPECT_EQ("abcdefg", out.bytes) << c.what;
    EXPECT_EQ(2, gCalls) << c.what;
    EXPECT_EQ(c.code, gStreamResult) << c.what;
    EXPECT_EQ(c.out, gStreamOut) << c.what;
  }
}

TvxEngine* gInnerEngine;
std::vector<TvxError> gInnerResults;

void ApplyOnInnerEngine() {
  ++gCalls;
  std::remove(gNew.c_str());
  gInnerResults.push_back(
      TvxApplyFile(*gInnerEngine, gPatch.c_str(), gOld.c_str(), gNew.c_str()));
}

// Engines share nothing: an apply on another engine runs in full from the
// progress callback of a running one, which goes on unharmed, and each
// keeps its own password, callback and last result, apart from the
// process's engine.
TEST_F(ProgressTest, EnginesShareNothing) {
  dir_.Write("outer.pat", EightBlocks().Encode());
  dir_.Write("inner.pat", WorkedExample("pw").Encode());
  dir_.Write("old", kOld);
  gPatch = dir_.Path("inner.pat");
  gOld = dir_.Path("old");
  gNew = dir_.Path("inner.new");
  ASSERT_EQ(TVX_ERR_OPEN_PATCH,
            TVX_Apply(dir_.Path("none").c_str(), gOld.c_str(), gNew.c_str()));

  TvxEngine outer, inner;
  TvxSetProgress(outer, ApplyOnInnerEngine, 4);
  TvxSetPassword(inner, "pw");
  gInnerEngine = &inner;
  gInnerResults.clear();
  EXPECT_EQ(TVX_OK, TvxApplyFile(outer, dir_.Path("outer.pat").c_str(),
                                 gOld.c_str(), dir_.Path("new").c_str()));
  EXPECT_EQ(2, gCalls);
  EXPECT_EQ(std::vector<TvxError>({TVX_OK, TVX_OK}), gInnerResults);
  EXPECT_EQ("abcdefg", dir_.Read("new"));
  EXPECT_EQ("aXcdYZ", dir_.Read("inner.new"));

  // The inner engine's password is not the outer's; the inner has no
  // callback.
  std::remove(gNew.c_str());
  EXPECT_EQ(TVX_ERR_PASSWORD,
            TvxApplyFile(outer, gPatch.c_str(), gOld.c_str(), gNew.c_str()));
  EXPECT_EQ(2, gCalls);
  EXPECT_STREQ("Wrong password!", TvxLastErrorText(outer));
  EXPECT_STREQ("OK!", TvxLastErrorText(inner));
  EXPECT_STREQ("Can't open TVX file!", TVX_GetErrorText());
}

}  // namespace
