// rcbind and the resource calls together: descriptions are bound into
// copies of resource_probe, which then reports what DosQueryResourceSize,
// DosGetResource and DosFreeResource give and writes out the bytes it got.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "os/resource_format.h"
#include "product/levels.h"
#include "product/mendro_mark.h"
#include "tests/support/temp_dir.h"
#include "tools/exit_status.h"
#include "tvx/testing/patch_encoder.h"

namespace fs = std::filesystem;

namespace {

const std::string kRcbind = RCBIND_PATH;
const std::string kProbe = PROBE_PATH;
const std::string kBindUnjudged = BIND_UNJUDGED_PATH;

// Sizes of the binding's fixed parts.
constexpr size_t kHeader = 24;
// A binding is a header, one entry per resource, then the data in the order described, with
// nothing between them. With three resources the data begin 24 + 3 * 32 = 120 bytes in.
constexpr size_t kEntry = 32;

// status is the exit code, or -1 if the shell did not exit normally, so a crash cannot pass for 0.
// output holds both streams when it comes from Run, but standard output alone when it comes from
// RunApart.
struct Result {
  int status;
  std::string output;  // standard output and standard error
};

// A file that cannot be opened reads as an empty string, so an empty result does not tell a
// missing file from an empty one. Inserting an empty buffer sets failbit on s, which does not
// matter here: str() still gives "".
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncating keeps the file's permission bits, so a probe rewritten with damaged bytes can still
// be run. The stream closes on return, which has to happen before a test runs the file: Linux
// refuses to execute a file that is open for writing.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Bytes that are all different from each other's runs: a fixed LCG.
std::string Noise(size_t size, uint32_t seed) {
  // The result depends on size and seed alone, so a failing test fails again with the same bytes.
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    // The multiplication wraps modulo 2^32, which leaves the low bits with short cycles; the top
    // byte varies best.
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

class RcbindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    out_ = dir_ / "out";
    fs::create_directory(out_);
    // The space in the name forces descriptions to quote this path.
    fs::create_directory(dir_ / "sub dir");
    big_ = Noise(100000, 7);
    text_ = "/* a script */\r\nsay 'unique text of resource two'\r\n";
    WriteBytes(dir_ / "big.bin", big_);
    WriteBytes(dir_ / "sub dir" / "text.txt", text_);
    WriteBytes(dir_ / "empty.bin", "");
    exe_ = dir_ / "probe";
    // copy_file carries the permission bits over, so the copy can be executed.
    fs::copy_file(kProbe, exe_);
    // Must be read before anything is bound: its size is later taken as the place where the
    // binding begins, and its bytes show that a refused bind left the program alone.
    probeBytes_ = ReadBytes(exe_);
  }

  // The command goes through the shell, so callers put paths in single quotes, and a path must not
  // hold a single quote itself.
  Result Run(const std::string& command) {
    const fs::path log = dir_ / "run.log";
    // The order of the redirections matters: 2>&1 comes after the log is opened, so both streams
    // end in the same file.
    const int raw = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
    // Members of a braced list are evaluated from left to right, and the log is read here before
    // the next line removes it.
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(log)};
    fs::remove(log);
    return r;
  }

  // Run with standard output and standard error apart.
  Result RunApart(const std::string& command, std::string* errors) {
    const fs::path out = dir_ / "run.out", err = dir_ / "run.err";
    const int raw = std::system(
        (command + " >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
    // Only standard output goes into the result. The error text replaces what *errors held, so one
    // string can serve several runs in a test.
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(out)};
    *errors = ReadBytes(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // Write a description next to the test files and return its path.
  fs::path Describe(const std::string& text, const char* name = "desc.rc") {
    // A second call with the same name overwrites the first description. Tests that need two at a
    // time give the other a name of its own.
    WriteBytes(dir_ / name, text);
    return dir_ / name;
  }

  // The extra arguments are appended as they stand, after DESCRIPTION and EXE, so the caller
  // quotes any paths in them. Without -o among them, EXE itself is replaced.
  Result Bind(const fs::path& description, const fs::path& exe,
              const std::string& more = "") {
    return Run("'" + kRcbind + "' '" + description.string() + "' '" +
               exe.string() + "' " + more);
  }

  // Bind a part of a payload, which rcbind refuses to bind, into exe in
  // place with the tests' own binder, which judges nothing.
  void BindUnjudged(const fs::path& description, const fs::path& exe) {
    const fs::path bound = dir_ / "unjudged";
    Result r = Run("'" + kBindUnjudged + "' '" + description.string() + "' '" +
                   exe.string() + "' '" + bound.string() + "'");
    ASSERT_EQ(0, r.status) << r.output;
    fs::rename(bound, exe);
    fs::permissions(exe, fs::perms::owner_all);
  }

  // What --list says on standard error about a part of a payload: the
  // first refusals of the verdict, and its closing line.
  void ExpectPartOfAPayloadRefused(const std::string& errors) {
    EXPECT_NE(std::string::npos,
              errors.find("rcbind: " + exe_.string() +
                          ": resource 1001 (LUMNBRIM.DLL) is missing: the product table "
                          "says LUMNBRIM.DLL has a patch\n"))
        << errors;
    EXPECT_NE(std::string::npos,
              errors.find("rcbind: '" + exe_.string() +
                          "': mendro refuses the payload it carries\n"))
        << errors;
  }

  // Run a bound probe for the ids; the line it printed for each id.
  std::map<std::string, std::string> Probe(const fs::path& exe,
                                           const std::string& type,
                                           const std::string& ids) {
    // The ids are left unquoted so that the shell splits "1 2 3" into three arguments.
    Result r = Run("'" + exe.string() + "' '" + out_.string() + "' " + type +
                   " " + ids);
    // EXPECT rather than ASSERT, so the lines printed before a failure still reach the caller's
    // own checks.
    EXPECT_EQ(0, r.status) << r.output;
    // The key is the text before the first space: "1000 query=0 size=51 ..." is stored under
    // "1000". Looking up an id the probe printed nothing for gives an empty string, which then
    // fails the comparison instead of crashing the test.
    std::map<std::string, std::string> lines;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) lines[line.substr(0, line.find(' '))] = line;
    return lines;
  }

  // The standard description: ids 1 (text), 2 (empty), 3 (big, last).
  fs::path StandardDescription() {
    return Describe(
        "RESOURCE 256 1 \"sub dir/text.txt\"\n"
        "RESOURCE 256 2 empty.bin\n"
        "RESOURCE 256 3 big.bin\n");
  }

  // Loaded("1", 51) is "1 query=0 size=51 get=0 free=0 again=87". Tests compare the whole line, so
  // a changed result of any of the calls shows up.
  std::string Loaded(const std::string& id, size_t size) {
    return id + " query=0 size=" + std::to_string(size) +
           " get=0 free=0 again=87";
  }
  // Sizing succeeds although loading fails. The size is the listed one while the directory can be
  // read, and 0 once the whole binding is in doubt.
  std::string Unloadable(const std::string& id, size_t size) {
    return id + " query=0 size=" + std::to_string(size) + " get=1810";
  }
  // Both calls give the same code and no size is printed, which keeps "not listed" apart from
  // "listed but damaged".
  std::string Absent(const std::string& id) {
    return id + " query=1812 get=1812";
  }

  TempDir tmp_;
  fs::path dir_, out_, exe_;
  // big_ and text_ are the contents of big.bin and text.txt, kept for comparison with what the
  // probe writes out; probeBytes_ is the program before any binding.
  std::string big_, text_, probeBytes_;
};

TEST_F(RcbindTest, BindsIntoNewFileThatLoadsEveryResourceByteForByte) {
  const fs::path description = Describe(
      "// resources for the probe\n"
      "\n"
      "/* a comment\n"
      "   over two lines */\n"
      "RESOURCE 256 21000 big.bin  // ids of no product row: no payload\n"
      "  resource 256 21001 \"sub dir/text.txt\"   // the script\r\n"
      "RESOURCE 256 21002 empty.bin /* no bytes */\n"
      "RESOURCE 300 1000 sub\\..\\empty.bin\n"
      "RESOURCE 300 1001 PRELOAD moveable \"sub dir/text.txt\"\n");
  fs::create_directory(dir_ / "sub");
  const fs::path bound = dir_ / "bound";
  Result r = Bind(description, exe_, "-o '" + bound.string() + "'");
  ASSERT_EQ(TOOL_EXIT_OK, r.status) << r.output;

  EXPECT_EQ(probeBytes_, ReadBytes(exe_)) << "-o leaves EXE as it was";
  EXPECT_EQ(fs::status(exe_).permissions(), fs::status(bound).permissions());

  auto lines = Probe(bound, "256", "21000 21001 21002 21003 21004");
  EXPECT_EQ(Loaded("21000", big_.size()), lines["21000"]);
  EXPECT_EQ(Loaded("21001", text_.size()), lines["21001"]);
  EXPECT_EQ(Loaded("21002", 0), lines["21002"]);
  EXPECT_EQ(Absent("21003"), lines["21003"]);
  EXPECT_EQ(Absent("21004"), lines["21004"]);
  EXPECT_EQ(big_, ReadBytes(out_ / "21000.bin"));
  EXPECT_EQ(text_, ReadBytes(out_ / "21001.bin"));
  EXPECT_EQ("", ReadBytes(out_ / "21002.bin"));

  lines = Probe(bound, "300", "1000 1001 1002");
  EXPECT_EQ(Loaded("1000", 0), lines["1000"]);
  EXPECT_EQ(Loaded("1001", text_.size()), lines["1001"]);
  EXPECT_EQ(Absent("1002"), lines["1002"]);

  lines = Probe(exe_, "256", "21000");
  EXPECT_EQ(Absent("21000"), lines["21000"]) << "the unbound original";
}

TEST_F(RcbindTest, BindingInPlaceThroughALinkReplacesTheFileItNames) {
  const fs::path link = dir_ / "link";
  fs::create_symlink(exe_, link);
  ASSERT_EQ(TOOL_EXIT_OK, Bind(StandardDescription(), link).status);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Loaded("3", big_.size()), Probe(exe_, "256", "3")["3"]);
}

TEST_F(RcbindTest, DamagedResourceCanBeSizedButNotLoaded) {
  ASSERT_EQ(TOOL_EXIT_OK, Bind(StandardDescription(), exe_).status);
  std::string bytes = ReadBytes(exe_);
  const size_t at = bytes.find("unique text of resource two");
  ASSERT_NE(std::string::npos, at);
  bytes[at + 3] ^= 0x20;
  WriteBytes(exe_, bytes);

  auto lines = Probe(exe_, "256", "1 2 3 4");
  EXPECT_EQ(Unloadable("1", text_.size()), lines["1"]);
  EXPECT_EQ(Loaded("2", 0), lines["2"]);
  EXPECT_EQ(Loaded("3", big_.size()), lines["3"]);
  EXPECT_EQ(Absent("4"), lines["4"]);
}

TEST_F(RcbindTest, CutFileLosesWhatWasCutOff) {
  ASSERT_EQ(TOOL_EXIT_OK, Bind(StandardDescription(), exe_).status);
  const std::string bound = ReadBytes(exe_);
  const size_t start = probeBytes_.size();  // where the binding begins
  ASSERT_EQ(start + kHeader + 3 * kEntry + text_.size() + big_.size(),
            bound.size());

  // Only the last resource's data cut short: it alone is unloadable.
  WriteBytes(exe_, bound.substr(0, bound.size() - 1));
  auto lines = Probe(exe_, "256", "1 2 3 4");
  EXPECT_EQ(Loaded("1", text_.size()), lines["1"]);
  EXPECT_EQ(Loaded("2", 0), lines["2"]);
  EXPECT_EQ(Unloadable("3", big_.size()), lines["3"]);
  EXPECT_EQ(Absent("4"), lines["4"]);

  // Directory or the whole binding cut off: what is listed is unknown, so
  // every id, listed or not, is unloadable rather than absent.
  for (size_t keep : {start + kHeader + kEntry + 5, start + 10, start}) {
    SCOPED_TRACE(keep - start);
    WriteBytes(exe_, bound.substr(0, keep));
    lines = Probe(exe_, "256", "1 3 4");
    EXPECT_EQ(Unloadable("1", 0), lines["1"]);
    EXPECT_EQ(Unloadable("3", 0), lines["3"]);
    EXPECT_EQ(Unloadable("4", 0), lines["4"]);
  }
}

TEST_F(RcbindTest, DamagedHeaderOrDirectoryMakesEveryIdUnloadable) {
  ASSERT_EQ(TOOL_EXIT_OK, Bind(StandardDescription(), exe_).status);
  const std::string bound = ReadBytes(exe_);
  const size_t start = probeBytes_.size();
  // Magic, count, checksum, an entry's id, an entry's size.
  for (size_t at : {size_t(2), size_t(8), size_t(20), kHeader + kEntry + 4,
                    kHeader + 2 * kEntry + 16}) {
    SCOPED_TRACE(at);
    std::string bytes = bound;
    bytes[start + at] ^= 0x01;
    WriteBytes(exe_, bytes);
    auto lines = Probe(exe_, "256", "1 2 4");
    EXPECT_EQ(Unloadable("1", 0), lines["1"]);
    EXPECT_EQ(Unloadable("2", 0), lines["2"]);
    EXPECT_EQ(Unloadable("4", 0), lines["4"]);
  }
}

TEST_F(RcbindTest, DamagedAnchorMakesEveryIdUnloadable) {
  ASSERT_EQ(TOOL_EXIT_OK, Bind(StandardDescription(), exe_).status);
  std::string bytes = ReadBytes(exe_);
  const size_t anchor = bytes.find(std::string("\x7FMendroRcAnchor\x01", 16));
  ASSERT_NE(std::string::npos, anchor);
  ASSERT_EQ(std::string::npos, bytes.find(std::string("\x7FMendroRcAnchor\x01", 16),
                                          anchor + 1));
  bytes[anchor + 16] ^= 0x01;  // the binding's offset
  WriteBytes(exe_, bytes);
  auto lines = Probe(exe_, "256", "1 4");
  EXPECT_EQ(Unloadable("1", 0), lines["1"]);
  EXPECT_EQ(Unloadable("4", 0), lines["4"]);
  EXPECT_NE(TOOL_EXIT_OK, Bind(StandardDescription(), exe_).status)
      << "rcbind does not guess where a damaged binding began";
}

// The program and rcbind --list read a binding with one reader. Whatever
// byte of the anchor is damaged, its magic among them, both find the
// binding damaged; and a resource that holds an anchor of its own (here
// that of a program never bound) never passes for the program's.
TEST_F(RcbindTest, ProgramAndListAgreeOnADamagedAnchor) {
  const std::string magic("\x7FMendroRcAnchor\x01", 16);
  WriteBytes(dir_ / "anchor.bin", magic + std::string(24, '\0'));
  ASSERT_EQ(TOOL_EXIT_OK, Bind(Describe("RESOURCE 256 1 \"sub dir/text.txt\"\n"
                                        "RESOURCE 256 5 anchor.bin\n"),
                               exe_).status);
  const std::string bound = ReadBytes(exe_);
  const size_t anchor = bound.find(magic);
  ASSERT_LT(anchor, probeBytes_.size());
  const struct {
    const char* what;
    int at;  // the anchor's byte damaged; -1: none
  } cases[] = {
      {"intact", -1},          {"magic's first byte", 0},
      {"magic's last byte", 15}, {"offset", RC_ANCHOR_OFS_OFFSET},
      {"size", RC_ANCHOR_OFS_SIZE}, {"checksum", RC_ANCHOR_OFS_CHECK + 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = bound;
    if (c.at >= 0) bytes[anchor + c.at] ^= 0x01;
    WriteBytes(exe_, bytes);
    auto lines = Probe(exe_, "256", "1 5");
    Result listed = Run("'" + kRcbind + "' --list '" + exe_.string() + "'");
    if (c.at < 0) {
      EXPECT_EQ(Loaded("1", text_.size()), lines["1"]);
      EXPECT_EQ(Loaded("5", 40), lines["5"]);
      EXPECT_EQ(TOOL_EXIT_OK, listed.status) << listed.output;
    } else {
      EXPECT_EQ(Unloadable("1", 0), lines["1"]);
      EXPECT_EQ(Unloadable("5", 0), lines["5"]);
      EXPECT_EQ(TOOL_EXIT_FAILED, listed.status);
      EXPECT_EQ("rcbind: '" + exe_.string() +
                    "' carries a damaged resource binding: which resources "
                    "it holds cannot be told\n",
                listed.output);
    }
  }
}

// Whatever byte of the binding is damaged, the program does not crash and
// never takes wrong bytes for a resource: each listed id either loads its
// exact bytes or is unloadable.
TEST_F(RcbindTest, NoDamagedByteYieldsWrongBytes) {
  ASSERT_EQ(TOOL_EXIT_OK, Bind(StandardDescription(), exe_).status);
  const std::string bound = ReadBytes(exe_);
  const size_t start = probeBytes_.size();
  const std::string flips = Noise(64, 99);
  for (size_t i = 0; i < flips.size(); ++i) {
    // Every other flip falls into the header, directory or first resource.
    const size_t span = i % 2 == 0 ? kHeader + 3 * kEntry + text_.size()
                                   : bound.size() - start;
    const size_t at =
        start + (static_cast<unsigned char>(flips[i]) * 7919u * (i + 1)) % span;
    SCOPED_TRACE(at - start);
    std::string bytes = bound;
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (i % 8)));
    WriteBytes(exe_, bytes);
    fs::remove_all(out_);
    fs::create_directory(out_);
    auto lines = Probe(exe_, "256", "1 2 3");
    const std::string* contents[] = {&text_, nullptr, &big_};
    for (int id = 1; id <= 3; ++id) {
      const std::string key = std::to_string(id);
      const std::string& line = lines[key];
      const std::string expected = id == 2 ? "" : *contents[id - 1];
      if (line.find(" get=0 ") != std::string::npos) {
        EXPECT_EQ(Loaded(key, expected.size()), line);
        EXPECT_TRUE(expected == ReadBytes(out_ / (key + ".bin")));
      } else {
        EXPECT_NE(std::string::npos, line.find(" query=0 size=")) << line;
        EXPECT_NE(std::string::npos, line.find(" get=1810")) << line;
      }
    }
  }
}

TEST_F(RcbindTest, RebindingReplacesTheResources) {
  const fs::path first = StandardDescription();
  const fs::path second = Describe("RESOURCE 256 9 empty.bin\n", "second.rc");
  const fs::path direct = dir_ / "direct";
  ASSERT_EQ(TOOL_EXIT_OK, Bind(second, exe_, "-o '" + direct.string() + "'").status);

  ASSERT_EQ(TOOL_EXIT_OK, Bind(first, exe_).status);
  ASSERT_EQ(TOOL_EXIT_OK, Bind(second, exe_).status);
  EXPECT_EQ(ReadBytes(direct), ReadBytes(exe_))
      << "binding over a binding is the same as binding the original";
  EXPECT_EQ(probeBytes_.size() + kHeader + kEntry, fs::file_size(exe_));

  auto lines = Probe(exe_, "256", "1 3 9");
  EXPECT_EQ(Absent("1"), lines["1"]);
  EXPECT_EQ(Absent("3"), lines["3"]);
  EXPECT_EQ(Loaded("9", 0), lines["9"]);
}

TEST_F(RcbindTest, DescriptionErrorsNameTheLineAndWriteNothing) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"RESOURCE 256 1000\n", "desc.rc:1: expected 'RESOURCE type id file'"},
      {"\nRESOURCE 256 x1 big.bin\n", "desc.rc:2: expected"},
      {"RESOURCE 256 1 big.bin extra\n", "desc.rc:1: expected"},
      {"RESOURCE 256 1 PRELOAD\n", "desc.rc:1: cannot open '"},  // a file
      {"RESOURCE 256 1 SOON big.bin\n", "desc.rc:1: expected"},
      {"RESOURCES 256 1 big.bin\n", "desc.rc:1: expected"},
      {"RESOURCE 256 4294967296 big.bin\n", "desc.rc:1: expected"},
      {"RESOURCE 256 -1 big.bin\n", "desc.rc:1: expected"},
      {"RESOURCE 256 1 \"big.bin\n", "desc.rc:1: unmatched quote"},
      {"RESOURCE 256 1 big.bin\nRESOURCE 256 1 empty.bin\n",
       "desc.rc:2: resource 256 1 already bound at line 1"},
      {"// fine\n/* never\nclosed\n", "desc.rc:2: unterminated comment"},
      {"RESOURCE 256 1 big.bin\nRESOURCE 256 2 gone.bin\n",
       "desc.rc:2: cannot open '"},
  };
  const fs::path out = dir_ / "new";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result r = Bind(Describe(c.text), exe_, "-o '" + out.string() + "'");
    EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    EXPECT_FALSE(fs::exists(out));
    r = Bind(Describe(c.text), exe_);
    EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
    EXPECT_EQ(probeBytes_, ReadBytes(exe_));
  }
  Result r = Bind(dir_ / "nowhere.rc", exe_);
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  EXPECT_NE(std::string::npos, r.output.find("nowhere.rc")) << r.output;
  r = Bind(StandardDescription(), dir_ / "noexe");
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  EXPECT_NE(std::string::npos, r.output.find("noexe")) << r.output;
}

TEST_F(RcbindTest, RefusesAnExecutableWithoutTheResourceCalls) {
  // rcbind itself is such a program: it must not find an anchor in its own
  // search pattern.
  const fs::path other = dir_ / "other";
  fs::copy_file(kRcbind, other);
  const std::string before = ReadBytes(other);
  Result r = Bind(StandardDescription(), other);
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  EXPECT_NE(std::string::npos, r.output.find("no resource anchor")) << r.output;
  EXPECT_EQ(before, ReadBytes(other));
}

// The output is never one of the files the binding is made from, however
// it is spelt and whether -f is given: each case is refused with the role
// of the file it would write over, and no file changes.
TEST_F(RcbindTest, NeverWritesOverOneOfItsInputs) {
  const fs::path description = StandardDescription();
  fs::create_directory(dir_ / "a");
  fs::create_symlink(description, dir_ / "link.rc");
  fs::create_hard_link(description, dir_ / "hard.rc");
  fs::create_symlink(dir_ / "big.bin", dir_ / "link.bin");
  fs::create_hard_link(dir_ / "big.bin", dir_ / "hard.bin");
  fs::create_hard_link(exe_, dir_ / "hard-probe");
  const std::string kept =
      "; rcbind never writes over a file it reads, -f or not (nothing was written)\n";
  const std::string isDescription = " is the description desc.rc" + kept;
  const std::string isBig = " is ./big.bin, bound at desc.rc:3" + kept;
  const std::string isExe =
      " is the executable probe itself: leave -o out to bind in place (nothing was written)\n";
  const struct {
    std::string args;     // run in the test folder
    std::string named;    // the output as the message names it
    std::string problem;  // what follows the name
  } cases[] = {
      {"desc.rc probe -o desc.rc", "desc.rc", isDescription},
      {"desc.rc probe -f -o desc.rc", "desc.rc", isDescription},
      {"desc.rc probe -f -o ./desc.rc", "./desc.rc", isDescription},
      {"desc.rc probe -f -o a/../desc.rc", "a/../desc.rc", isDescription},
      {"desc.rc probe -f -o " + description.string(), description.string(), isDescription},
      {"desc.rc probe -f -o link.rc", "link.rc", isDescription},
      {"desc.rc probe -f -o hard.rc", "hard.rc", isDescription},
      {"desc.rc probe -f -o big.bin", "big.bin", isBig},
      {"desc.rc probe -f -o ./a/../big.bin", "./a/../big.bin", isBig},
      {"desc.rc probe -f -o link.bin", "link.bin", isBig},
      {"desc.rc probe -f -o hard.bin", "hard.bin", isBig},
      {"desc.rc probe -f -o probe", "probe", isExe},
      {"desc.rc probe -f -o ./probe", "./probe", isExe},
      {"desc.rc probe -f -o hard-probe", "hard-probe", isExe},
      // In place, EXE is the output: it may not be the description or a
      // resource either.
      {"desc.rc desc.rc", "desc.rc", isDescription},
      {"desc.rc link.rc", "link.rc", isDescription},
      {"desc.rc hard.bin", "hard.bin", isBig},
  };
  const std::string before = ReadBytes(description), big = ReadBytes(dir_ / "big.bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string errors;
    Result r = RunApart("cd '" + dir_.string() + "' && '" + kRcbind + "' " + c.args, &errors);
    EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
    EXPECT_EQ("", r.output);
    EXPECT_EQ("rcbind: '" + c.named + "'" + c.problem, errors);
    EXPECT_EQ(before, ReadBytes(description));
    EXPECT_EQ(big, ReadBytes(dir_ / "big.bin"));
    EXPECT_EQ(probeBytes_, ReadBytes(exe_));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.rc"));
    EXPECT_EQ(2u, fs::hard_link_count(description));
  }
}

// Only a mendro is bound into: an executable that carries the resource
// calls but not the mark of a mendro (tvx), or whose mark's section or
// text is altered, is refused by name and left as it was.
TEST_F(RcbindTest, BindsOnlyIntoAMendro) {
  const std::string probe = ReadBytes(exe_);
  const size_t section = probe.find(MENDRO_MARK_SECTION);
  const size_t text = probe.find(MENDRO_MARK_TEXT);
  ASSERT_NE(std::string::npos, section);
  ASSERT_NE(std::string::npos, text);
  std::string renamed = probe, retexted = probe;
  renamed[section + 1] ^= 0x20;  // .Mendro_mark
  retexted[text] ^= 0x20;
  const fs::path tvx = dir_ / "tvx", other = dir_ / "other", altered = dir_ / "altered";
  fs::copy_file(TVX_TOOL_PATH, tvx);
  WriteBytes(other, renamed);
  WriteBytes(altered, retexted);
  fs::permissions(other, fs::status(exe_).permissions());
  fs::permissions(altered, fs::status(exe_).permissions());
  for (const fs::path& exe : {tvx, other, altered}) {
    SCOPED_TRACE(exe.string());
    const std::string before = ReadBytes(exe);
    std::string errors;
    Result r = RunApart("'" + kRcbind + "' '" + StandardDescription().string() + "' '" +
                            exe.string() + "'",
                        &errors);
    EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
    EXPECT_EQ("rcbind: '" + exe.string() + "' is not a mendro: it carries no " +
                  MENDRO_MARK_SECTION + " section with the mark of one; rcbind binds the "
                  "update's payload only into mendro (nothing was written)\n",
              errors);
    EXPECT_EQ(before, ReadBytes(exe));
  }
  // The probe itself, as linked, carries the mark.
  EXPECT_EQ(TOOL_EXIT_OK, Bind(StandardDescription(), exe_).status);
}

// A size right-aligned in the listing's column.
std::string Column(size_t size) {
  // The column is ten wide: 51 becomes eight spaces and "51". A size of more than ten digits would
  // make the subtraction wrap and the string constructor throw.
  const std::string text = std::to_string(size);
  return std::string(10 - text.size(), ' ') + text;
}

// A patch from the engine's test encoder that turns "abcdefgh" into
// "abcdXY", naming its files.
std::string SmallPatch(const std::string& oldName, const std::string& newName) {
  TestPatch p;
  p.oldName = oldName;
  p.newName = newName;
  p.Copy();
  p.Literal("XY");
  p.Copy();
  // Seal takes the new contents first and the old ones second. The listing tests depend on both
  // through the 6 bytes of NEW and the two checksums.
  p.Seal("abcdXY", "abcdefgh");
  return p.Encode();
}

TEST_F(RcbindTest, ListShowsEachResourceItsChecksumAndAPatchsFiles) {
  const std::string patch = SmallPatch("LUMNAXIS.DLL", "LUMNAXIS.DLL");
  // Bytes of names outside printable text are shown escaped, never raw.
  const std::string odd = SmallPatch("a\x1b[2Jb", "new\tname");
  WriteBytes(dir_ / "LUMNAXIS.PAT", patch);
  WriteBytes(dir_ / "ODD.PAT", odd);
  const fs::path description = Describe(
      "RESOURCE 256 1000 LUMNAXIS.PAT\n"
      "RESOURCE 256 1 \"sub dir/text.txt\"\n"
      "RESOURCE 256 2 empty.bin\n"
      "RESOURCE 300 4000000000 ODD.PAT\n");
  BindUnjudged(description, exe_);

  // A part of a payload: listed whole, and refused as mendro refuses it.
  std::string errors;
  Result r = RunApart("'" + kRcbind + "' --list '" + exe_.string() + "'", &errors);
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  ExpectPartOfAPayloadRefused(errors);
  // CRC-32 of "abcdefgh" and of "abcdXY".
  EXPECT_EQ("  type         id       size  checksum content\n"
            "   256       1000 " + Column(patch.size()) +
                "  good     TVX patch: OLD LUMNAXIS.DLL CRC-32 AEEF2A50; "
                "NEW LUMNAXIS.DLL 6 bytes CRC-32 97005C6C\n"
            "   256          1 " + Column(text_.size()) + "  good\n"
            "   256          2          0  good\n"
            "   300 4000000000 " + Column(odd.size()) +
                "  good     TVX patch: OLD a\\x1B[2Jb CRC-32 AEEF2A50; "
                "NEW new\\x09name 6 bytes CRC-32 97005C6C\n",
            r.output);
}

// --json gives the same facts as one object, with the file name of each
// product file's patch and of each script; --against applies every patch
// to its file in the installed revision and names one that does not fit.
TEST_F(RcbindTest, ListAsJsonAndAgainstAnInstalledRevision) {
  WriteBytes(dir_ / "LUMNAXIS.PAT", SmallPatch("LUMNAXIS.DLL", "LUMNAXIS.DLL"));
  BindUnjudged(Describe("RESOURCE 256 1000 LUMNAXIS.PAT\n"
                        "RESOURCE 256 10000 \"sub dir/text.txt\"\n"),
               exe_);
  const std::string patchSize = std::to_string(ReadBytes(dir_ / "LUMNAXIS.PAT").size());
  const std::string list = "'" + kRcbind + "' --list ";
  std::string errors;
  Result r = RunApart(list + "--json '" + exe_.string() + "'", &errors);
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status) << errors;
  ExpectPartOfAPayloadRefused(errors);
  EXPECT_EQ("{\"executable\": \"" + exe_.string() + "\", \"resources\": ["
            "{\"type\": 256, \"id\": 1000, \"size\": " + patchSize +
                ", \"checksum\": \"good\", \"file\": \"LUMNAXIS.DLL\", \"patch\": "
                "{\"oldName\": \"LUMNAXIS.DLL\", \"oldCrc\": \"AEEF2A50\", "
                "\"newName\": \"LUMNAXIS.DLL\", \"newSize\": 6, \"newCrc\": "
                "\"97005C6C\"}}, "
            "{\"type\": 256, \"id\": 10000, \"size\": " + std::to_string(text_.size()) +
                ", \"checksum\": \"good\", \"script\": \"roam.cmd\"}]}\n",
            r.output);

  // --against: the patch is applied to its file in each folder; the line
  // says whether it was proven and standard error why not.
  const std::string exe = exe_.string();
  const struct {
    const char* installedBytes;
    int status;
    std::string mark, errors;  // mark ends the patch's line
  } cases[] = {
      {"abcdefgh", TOOL_EXIT_FAILED, "; proven", ""},
      // The installed file is the NEW the patch builds.
      {"abcdXY", TOOL_EXIT_FAILED, "; NOT PROVEN",
       "rcbind: OLD and NEW swapped: the patch bound under 256 1000 in " + exe +
           " builds @/LUMNAXIS.DLL (CRC-32 97005C6C) from another revision (CRC-32 "
           "AEEF2A50) (Incorrect OLD file!)\n"
           "rcbind: '" + exe + "': 1 patch does not meet the installed revision in @\n"},
      {"abcdefgX", TOOL_EXIT_FAILED, "; NOT PROVEN",
       "rcbind: OLD file does not match: the patch bound under 256 1000 in " + exe +
           " was made from another revision than @/LUMNAXIS.DLL (Incorrect OLD file!)\n"
           "rcbind: '" + exe + "': 1 patch does not meet the installed revision in @\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installedBytes);
    const fs::path installed = dir_ / ("installed" + std::to_string(++n));
    fs::create_directory(installed);
    WriteBytes(installed / "LUMNAXIS.DLL", c.installedBytes);
    r = RunApart(list + "--against '" + installed.string() + "' '" + exe + "'", &errors);
    EXPECT_EQ(c.status, r.status);
    EXPECT_NE(std::string::npos, r.output.find("CRC-32 97005C6C" + c.mark + "\n")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("  good     script roam.cmd\n")) << r.output;
    std::string expected =
        c.errors + "rcbind: '" + exe + "': mendro refuses the payload it carries\n";
    for (size_t at; (at = expected.find('@')) != std::string::npos;)
      expected.replace(at, 1, installed.string());
    // A part of a payload: each patch is proven, and the whole is refused
    // as mendro refuses it, first.
    ExpectPartOfAPayloadRefused(errors);
    ASSERT_GE(errors.size(), expected.size()) << errors;
    EXPECT_EQ(expected, errors.substr(errors.size() - expected.size())) << errors;
  }
}

// A resource under a product file's id that is no patch cannot be proven:
// its line says so alone, and the count of such patches is told.
TEST_F(RcbindTest, AgainstNamesEveryResourceOfAFileIdThatIsNoPatch) {
  BindUnjudged(Describe("RESOURCE 256 1000 big.bin\n"
                        "RESOURCE 256 1001 empty.bin\n"),
               exe_);
  const fs::path installed = dir_ / "installed";
  fs::create_directory(installed);
  WriteBytes(installed / "LUMNAXIS.DLL", "abcdefgh");
  WriteBytes(installed / "LUMNBRIM.DLL", "abcdefgh");
  std::string errors;
  Result r = RunApart("'" + kRcbind + "' --list --against '" + installed.string() + "' '" +
                          exe_.string() + "'",
                      &errors);
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  EXPECT_EQ("  type         id       size  checksum content\n"
            "   256       1000 " + Column(big_.size()) + "  good     NOT PROVEN\n"
            "   256       1001          0  good     NOT PROVEN\n",
            r.output);
  const std::string count = "rcbind: '" + exe_.string() +
                            "': 2 patches do not meet the installed revision in " +
                            installed.string() + "\n" + "rcbind: '" + exe_.string() +
                            "': mendro refuses the payload it carries\n";
  ASSERT_GE(errors.size(), count.size());
  EXPECT_EQ(count, errors.substr(errors.size() - count.size())) << errors;
}

// The listing as JSON, read back by a JSON parser (python3's json module,
// strict UTF-8): a path through a folder named é comes back as given.
TEST_F(RcbindTest, ListAsJsonParsesBackToThePathGiven) {
  if (std::string(PYTHON3_PROGRAM).empty() || access(PYTHON3_PROGRAM, X_OK) != 0)
    GTEST_SKIP() << "python3 is not installed, or not for this user: '" PYTHON3_PROGRAM "'";
  const fs::path folder = dir_ / "\xC3\xA9";
  fs::create_directory(folder);
  const fs::path exe = folder / "m";
  fs::copy_file(exe_, exe);
  ASSERT_EQ(TOOL_EXIT_OK, Bind(StandardDescription(), exe).status);
  std::string errors;
  Result r = RunApart("'" + kRcbind + "' --list --json '" + exe.string() + "'", &errors);
  ASSERT_EQ(TOOL_EXIT_OK, r.status) << errors;
  WriteBytes(dir_ / "list.json", r.output);
  WriteBytes(dir_ / "read.py",
             "import json, sys\n"
             "d = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))\n"
             "sys.stdout.buffer.write(d['executable'].encode('utf-8') + b'\\n')\n"
             "for e in d['resources']:\n"
             "    print(e['type'], e['id'], e['size'], e['checksum'])\n");
  r = Run(std::string("'") + PYTHON3_PROGRAM + "' '" + (dir_ / "read.py").string() + "' '" +
          (dir_ / "list.json").string() + "'");
  EXPECT_EQ(0, r.status) << ReadBytes(dir_ / "list.json");
  EXPECT_EQ(exe.string() + "\n256 1 " + std::to_string(text_.size()) +
                " good\n256 2 0 good\n256 3 " + std::to_string(big_.size()) + " good\n",
            r.output);
}

TEST_F(RcbindTest, ListNamesDamagedResourcesAndExitsOne) {
  const std::string patch = SmallPatch("LUMNAXIS.DLL", "LUMNAXIS.DLL");
  WriteBytes(dir_ / "LUMNAXIS.PAT", patch);
  BindUnjudged(Describe("RESOURCE 256 1000 LUMNAXIS.PAT\n"
                        "RESOURCE 256 1 \"sub dir/text.txt\"\n"
                        "RESOURCE 256 3 big.bin\n"),
               exe_);
  std::string bytes = ReadBytes(exe_);
  const size_t at = bytes.find("unique text of resource two");
  ASSERT_NE(std::string::npos, at);
  bytes[at] ^= 0x01;
  // Damaged in its header: the patch's names are not shown from it.
  const size_t header = bytes.find(std::string("TVX\0" "1.50\0", 9));
  ASSERT_NE(std::string::npos, header);
  bytes[header + 40] ^= 0x01;
  WriteBytes(exe_, bytes);

  std::string errors;
  Result r = RunApart("'" + kRcbind + "' --list '" + exe_.string() + "'", &errors);
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  EXPECT_EQ("  type         id       size  checksum content\n"
            "   256       1000 " + Column(patch.size()) + "  damaged\n"
            "   256          1 " + Column(text_.size()) + "  damaged\n"
            "   256          3     100000  good\n",
            r.output);
  EXPECT_NE(std::string::npos,
            errors.find("rcbind: '" + exe_.string() + "': 2 of 3 resources damaged\n"))
      << errors;
  EXPECT_NE(std::string::npos,
            errors.find("rcbind: " + exe_.string() +
                        ": resource 1000 (LUMNAXIS.DLL) cannot be loaded: its bytes do not "
                        "match their checksum\n"))
      << errors;
}

// A resource whose data reach past the binding the anchor records, or past
// the end of a file cut short, is listed damaged; the others stay good.
TEST_F(RcbindTest, ListCallsDataBeyondTheBindingOrTheFileDamaged) {
  ASSERT_EQ(TOOL_EXIT_OK, Bind(StandardDescription(), exe_).status);
  const std::string bound = ReadBytes(exe_);
  const size_t anchor = bound.find(std::string("\x7FMendroRcAnchor\x01", 16));
  ASSERT_NE(std::string::npos, anchor);
  const auto field = [&](size_t at) {
    return RcGet64(reinterpret_cast<const unsigned char*>(bound.data()) +
                   anchor + at);
  };
  const uint64_t offset = field(RC_ANCHOR_OFS_OFFSET);
  const uint64_t size = field(RC_ANCHOR_OFS_SIZE);
  ASSERT_EQ(bound.size(), offset + size);

  // The anchor records a binding one byte short of its last resource's
  // end, which the file still holds in full.
  std::string shortBinding = bound;
  unsigned char* raw = reinterpret_cast<unsigned char*>(&shortBinding[anchor]);
  RcPut64(raw + RC_ANCHOR_OFS_SIZE, size - 1);
  RcPut64(raw + RC_ANCHOR_OFS_CHECK, RcAnchorCheck(offset, size - 1));
  // Where the data of 1 (text), 2 (empty) and 3 (big) begin.
  const size_t textAt = offset + kHeader + 3 * kEntry;
  const struct {
    const char* what;
    std::string bytes;
    const char* state[3];  // as listed for 1, 2 and 3
    int damaged;
  } cases[] = {
      {"binding recorded short", shortBinding, {"good", "good", "damaged"}, 1},
      {"file cut inside the last resource", bound.substr(0, bound.size() - 1),
       {"good", "good", "damaged"}, 1},
      // The empty resource begins past the end: even no bytes are not there.
      {"file cut inside the first resource", bound.substr(0, textAt + 5),
       {"damaged", "damaged", "damaged"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(exe_, c.bytes);
    std::string errors;
    Result r =
        RunApart("'" + kRcbind + "' --list '" + exe_.string() + "'", &errors);
    EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
    EXPECT_EQ("  type         id       size  checksum content\n"
              "   256          1 " + Column(text_.size()) + "  " + c.state[0] +
                  "\n"
              "   256          2          0  " + c.state[1] + "\n"
              "   256          3     100000  " + c.state[2] + "\n",
              r.output);
    EXPECT_EQ("rcbind: '" + exe_.string() + "': " + std::to_string(c.damaged) +
                  " of 3 resources damaged\n",
              errors);
  }
}

TEST_F(RcbindTest, ListTellsAnUnboundADamagedAndAForeignExecutable) {
  Result r = Run("'" + kRcbind + "' --list '" + exe_.string() + "'");
  EXPECT_EQ(TOOL_EXIT_OK, r.status);
  EXPECT_EQ("'" + exe_.string() + "' carries no resources\n", r.output);
  // --against asks for a payload to prove: an executable without one fails.
  r = Run("'" + kRcbind + "' --list --against '" + dir_.string() + "' '" + exe_.string() + "'");
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  EXPECT_EQ("rcbind: '" + exe_.string() + "' carries no resources: there is no payload to "
                "prove against " + dir_.string() + "\n",
            r.output);
  // 1=DIR is DIR; the payload's own level is no earlier level, and a level
  // given twice is refused, as the build's check refuses them.
  const std::string dir = dir_.string();
  const std::string own = std::to_string(PAYLOAD_LEVEL_NUMBER);
  const struct {
    std::string against, says;
  } kLevels[] = {
      {"--against '1=" + dir + "'",
       "'" + exe_.string() + "' carries no resources: there is no payload to prove against " +
           dir},
      {"--against '" + own + "=" + dir + "'",
       "--against " + own + "=" + dir + ": level " + own +
           " is no earlier level of this payload (1 to " +
           std::to_string(PAYLOAD_LEVEL_NUMBER - 1) + ")"},
      {"--against '" + dir + "' --against '1=" + dir + "'",
       "--against 1=" + dir + ": level 1 is given twice"},
  };
  for (const auto& c : kLevels) {
    r = Run("'" + kRcbind + "' --list " + c.against + " '" + exe_.string() + "'");
    EXPECT_EQ(TOOL_EXIT_FAILED, r.status) << c.against;
    EXPECT_EQ("rcbind: " + c.says + "\n", r.output) << c.against;
  }

  // A second anchor magic: which binding the program reads cannot be told.
  std::string twice = probeBytes_;
  const std::string magic = std::string(RC_ANCHOR_MAGIC_STEM) + RC_ANCHOR_MAGIC_LAST;
  const size_t first = twice.find(magic);
  ASSERT_NE(std::string::npos, first);
  twice.replace(twice.find("GCC: ("), magic.size(), magic);
  WriteBytes(dir_ / "twice", twice);
  r = Run("'" + kRcbind + "' --list '" + (dir_ / "twice").string() + "'");
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  EXPECT_EQ("rcbind: '" + (dir_ / "twice").string() +
                "' holds more than one resource anchor: mendro takes its binding for "
                "damaged\n",
            r.output);

  ASSERT_EQ(TOOL_EXIT_OK, Bind(StandardDescription(), exe_).status);
  std::string bytes = ReadBytes(exe_);
  bytes[probeBytes_.size() + kHeader + 4] ^= 0x01;  // an entry's id
  WriteBytes(exe_, bytes);
  r = Run("'" + kRcbind + "' --list '" + exe_.string() + "'");
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  EXPECT_EQ("rcbind: '" + exe_.string() +
                "' carries a damaged resource binding: which resources it holds "
                "cannot be told\n",
            r.output);

  r = Run("'" + kRcbind + "' --list '" + kRcbind + "'");
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  EXPECT_NE(std::string::npos, r.output.find("has no resource anchor")) << r.output;
}

// A file of the description is found beside it first, then in each -I
// folder in the order given.
TEST_F(RcbindTest, SearchFoldersComeAfterTheDescriptionsOwn) {
  const fs::path one = dir_ / "one", two = dir_ / "two";
  fs::create_directories(one);
  fs::create_directories(two);
  WriteBytes(dir_ / "a.bin", "a beside");
  WriteBytes(one / "a.bin", "a in one");
  WriteBytes(one / "b.bin", "b in one");
  WriteBytes(two / "b.bin", "b in two");
  WriteBytes(two / "c.bin", "c in two");
  const fs::path description = Describe(
      "RESOURCE 256 1 a.bin\nRESOURCE 256 2 b.bin\nRESOURCE 256 3 c.bin\n");
  ASSERT_EQ(TOOL_EXIT_OK, Bind(description, exe_,
                               "-I '" + one.string() + "' -I '" + two.string() + "'").status);
  Probe(exe_, "256", "1 2 3");
  EXPECT_EQ("a beside", ReadBytes(out_ / "1.bin"));
  EXPECT_EQ("b in one", ReadBytes(out_ / "2.bin"));
  EXPECT_EQ("c in two", ReadBytes(out_ / "3.bin"));

  // Found nowhere: named where the description's folder would hold it.
  Result r = Bind(Describe("RESOURCE 256 1 d.bin\n"), exe_, "-I '" + one.string() + "'");
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  EXPECT_EQ("rcbind: " + (dir_ / "desc.rc").string() + ":1: cannot open '" +
                (dir_ / "d.bin").string() + "': No such file or directory\n",
            r.output);
}

// Directories, devices and FIFOs are refused at once, whichever input
// they stand for; nothing is written.
TEST_F(RcbindTest, InputsMustBeRegularFiles) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const fs::path out = dir_ / "new";
  const std::string good = StandardDescription().string();
  struct Case {
    std::string description, exe, named;
  } cases[] = {
      {(dir_ / "sub dir").string(), exe_.string(), (dir_ / "sub dir").string()},
      {fifo.string(), exe_.string(), fifo.string()},
      {good, (dir_ / "sub dir").string(), (dir_ / "sub dir").string()},
      {good, "/dev/zero", "/dev/zero"},
      {good, fifo.string(), fifo.string()},
      {Describe("RESOURCE 256 1 \"sub dir\"\n", "dir.rc").string(), exe_.string(),
       (dir_ / "sub dir").string()},
      {Describe("RESOURCE 256 1 fifo\n", "fifo.rc").string(), exe_.string(),
       fifo.string()},
      {Describe("RESOURCE 256 1 /dev/zero\n", "zero.rc").string(), exe_.string(),
       "/dev/zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description + " " + c.exe);
    Result r = Run("'" + kRcbind + "' '" + c.description + "' '" + c.exe + "' -o '" +
                   out.string() + "'");
    EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
    EXPECT_NE(std::string::npos,
              r.output.find("'" + c.named + "' is not a regular file\n")) << r.output;
    EXPECT_FALSE(fs::exists(out));
  }
  Result r = Run("'" + kRcbind + "' --list '" + fifo.string() + "'");
  EXPECT_EQ(TOOL_EXIT_FAILED, r.status);
  EXPECT_EQ("rcbind: '" + fifo.string() + "' is not a regular file\n", r.output);
  EXPECT_EQ(probeBytes_, ReadBytes(exe_));
}

// The command line, case by case: exit status, standard output and
// standard error exactly. Run in the test folder, where desc.rc binds
// big.bin and probe is the unbound program.
TEST_F(RcbindTest, CommandLines) {
  Describe("RESOURCE 256 1 big.bin\n");
  Describe("// two resources\nRESOURCE 256 1 big.bin\nRESOURCE 300 7 \"sub dir/text.txt\"\n",
           "two.rc");
  Describe("// nothing to bind\n", "none.rc");
  WriteBytes(dir_ / "big2.bin", big_);  // an OUT that exists
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");  // and one that leads nowhere
  const std::string usage =
      "usage: rcbind [-q|-v] [-I DIR]... DESCRIPTION EXE [-o OUT [-f]]\n"
      "       rcbind --list [--json] [--against [LEVEL=]DIR]... EXE\n"
      "       rcbind --help | --version | -V\n"
      "Try 'rcbind --help' for more information.\n";
  struct Case {
    const char* args;
    int status;
    std::string output, errors;
    const char* written;  // a file the command must have made, or nullptr
  } cases[] = {
      {"--version", TOOL_EXIT_OK, "rcbind " MENDRO_VERSION "\n", "", nullptr},
      {"desc.rc probe --version", TOOL_EXIT_OK, "rcbind " MENDRO_VERSION "\n", "", nullptr},
      {"", TOOL_EXIT_USAGE, "", usage, nullptr},
      {"desc.rc", TOOL_EXIT_USAGE, "", usage, nullptr},
      {"desc.rc probe extra", TOOL_EXIT_USAGE, "", usage, nullptr},
      {"desc.rc probe -o", TOOL_EXIT_USAGE, "", "rcbind: option '-o' needs a value\n" + usage, nullptr},
      {"desc.rc probe -I", TOOL_EXIT_USAGE, "", "rcbind: option '-I' needs a value\n" + usage, nullptr},
      {"-x desc.rc probe", TOOL_EXIT_USAGE, "", "rcbind: unknown option '-x'\n" + usage, nullptr},
      {"-V", TOOL_EXIT_OK, "rcbind " MENDRO_VERSION "\n", "", nullptr},
      {"--json desc.rc probe", TOOL_EXIT_USAGE, "", "rcbind: --json and --against go with --list\n" + usage,
       nullptr},
      {"-f desc.rc probe", TOOL_EXIT_USAGE, "",
       "rcbind: -f goes with -o: binding in place replaces EXE anyway\n" + usage, nullptr},
      // An existing OUT is kept unless -f is given.
      {"desc.rc probe -o big2.bin", TOOL_EXIT_FAILED, "",
       "rcbind: 'big2.bin' exists; give -f/--force to replace it (nothing was written)\n",
       nullptr},
      {"desc.rc probe -o dangling", TOOL_EXIT_FAILED, "",
       "rcbind: 'dangling' exists; give -f/--force to replace it (nothing was written)\n",
       nullptr},
      // Arguments swapped: the executable is named, its bytes never shown.
      {"probe desc.rc -o bound", TOOL_EXIT_FAILED, "",
       "rcbind: 'probe' is not a text description: it holds binary bytes (the "
       "description comes before EXE)\n", nullptr},
      // -v: one line per resource bound, with the file it was read from.
      {"-v desc.rc probe -o bound", TOOL_EXIT_OK,
       "bound: bound 256 1 ./big.bin, 100000 bytes (desc.rc:1)\n", "", "bound"},
      {"-v two.rc probe -o bound", TOOL_EXIT_OK,
       "bound: bound 256 1 ./big.bin, 100000 bytes (two.rc:2)\n"
       "bound: bound 300 7 ./sub dir/text.txt, " + std::to_string(text_.size()) +
           " bytes (two.rc:3)\n",
       "", "bound"},
      {"-v none.rc probe -o bound", TOOL_EXIT_OK,
       "bound: no resources bound (none.rc lists none)\n", "", "bound"},
      {"-q -v desc.rc probe -o bound", TOOL_EXIT_OK, "", "", "bound"},
      {"--bogus desc.rc probe", TOOL_EXIT_USAGE, "", "rcbind: unknown option '--bogus'\n" + usage,
       nullptr},
      {"--list=x probe", TOOL_EXIT_USAGE, "", "rcbind: option '--list' takes no value\n" + usage,
       nullptr},
      {"desc.rc probe -o a -o b", TOOL_EXIT_USAGE, "", "rcbind: -o given twice\n" + usage, nullptr},
      {"--list", TOOL_EXIT_USAGE, "", "rcbind: --list takes one EXE and only --json and --against\n" + usage,
       nullptr},
      {"--list probe extra", TOOL_EXIT_USAGE, "",
       "rcbind: --list takes one EXE and only --json and --against\n" + usage, nullptr},
      {"--list probe -o bound", TOOL_EXIT_USAGE, "",
       "rcbind: --list takes one EXE and only --json and --against\n" + usage, nullptr},
      {"--list -I . probe", TOOL_EXIT_USAGE, "",
       "rcbind: --list takes one EXE and only --json and --against\n" + usage, nullptr},
      // '-' is never standard input or output.
      {"- probe -o bound", TOOL_EXIT_USAGE, "",
       "rcbind: '-' is not taken for standard input or output; name a file (./- for "
       "a file of that name)\n" + usage, nullptr},
      {"desc.rc probe -o -", TOOL_EXIT_USAGE, "",
       "rcbind: '-' is not taken for standard input or output; name a file (./- for "
       "a file of that name)\n" + usage, nullptr},
      {"--list -", TOOL_EXIT_USAGE, "",
       "rcbind: '-' is not taken for standard input or output; name a file (./- for "
       "a file of that name)\n" + usage, nullptr},
      // Options anywhere; after -- every word is a file.
      {"-o bound desc.rc probe", TOOL_EXIT_OK, "", "", "bound"},
      {"desc.rc -o bound probe", TOOL_EXIT_OK, "", "", "bound"},
      {"-o bound -- desc.rc probe", TOOL_EXIT_OK, "", "", "bound"},
      {"-o big2.bin -f desc.rc probe", TOOL_EXIT_OK, "", "", "big2.bin"},
      {"-o bound -- desc.rc -probe", TOOL_EXIT_FAILED, "",
       "rcbind: cannot open '-probe': No such file or directory\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string errors;
    Result r = RunApart("cd '" + dir_.string() + "' && '" + kRcbind + "' " + c.args,
                        &errors);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.output, r.output);
    EXPECT_EQ(c.errors, errors);
    if (c.written != nullptr) {
      EXPECT_TRUE(fs::exists(dir_ / c.written));
      fs::remove(dir_ / c.written);
    }
    WriteBytes(dir_ / "big2.bin", big_);
    EXPECT_FALSE(fs::exists(dir_ / "bound"));
    EXPECT_FALSE(fs::exists(dir_ / "-"));
    EXPECT_EQ(probeBytes_, ReadBytes(exe_));
  }
  std::string errors;
  Result r = RunApart("'" + kRcbind + "' --help", &errors);
  EXPECT_EQ(TOOL_EXIT_OK, r.status);
  EXPECT_EQ(0u, r.output.find("usage: rcbind")) << r.output;
  const std::string end =
      "The files must be regular files; '-' is not taken for a file.\n"
      "Exit status: 0 done, 1 failed (or a listed resource is damaged),\n"
      "2 wrong command line.\n";
  ASSERT_GE(r.output.size(), end.size());
  EXPECT_EQ(end, r.output.substr(r.output.size() - end.size()));
  EXPECT_EQ("", errors);
}

}  // namespace
