// rcbind and the resource calls together: descriptions are bound into
// copies of resource_probe, which then reports what DosQueryResourceSize,
// DosGetResource and DosFreeResource give and writes out the bytes it got.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kRcbind = RCBIND_PATH;
const std::string kProbe = PROBE_PATH;

// Sizes of the binding's fixed parts.
constexpr size_t kHeader = 24;
constexpr size_t kEntry = 32;

struct Result {
  int status;
  std::string output;  // standard output and standard error
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Bytes that are all different from each other's runs: a fixed LCG.
std::string Noise(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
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
    fs::create_directory(dir_ / "sub dir");
    big_ = Noise(100000, 7);
    text_ = "/* a script */\r\nsay 'unique text of resource two'\r\n";
    WriteBytes(dir_ / "big.bin", big_);
    WriteBytes(dir_ / "sub dir" / "text.txt", text_);
    WriteBytes(dir_ / "empty.bin", "");
    exe_ = dir_ / "probe";
    fs::copy_file(kProbe, exe_);
    probeBytes_ = ReadBytes(exe_);
  }

  Result Run(const std::string& command) {
    const fs::path log = dir_ / "run.log";
    const int raw = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(log)};
    fs::remove(log);
    return r;
  }

  // Write a description next to the test files and return its path.
  fs::path Describe(const std::string& text, const char* name = "desc.rc") {
    WriteBytes(dir_ / name, text);
    return dir_ / name;
  }

  Result Bind(const fs::path& description, const fs::path& exe,
              const std::string& more = "") {
    return Run("'" + kRcbind + "' '" + description.string() + "' '" +
               exe.string() + "' " + more);
  }

  // Run a bound probe for the ids; the line it printed for each id.
  std::map<std::string, std::string> Probe(const fs::path& exe,
                                           const std::string& type,
                                           const std::string& ids) {
    Result r = Run("'" + exe.string() + "' '" + out_.string() + "' " + type +
                   " " + ids);
    EXPECT_EQ(0, r.status) << r.output;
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

  std::string Loaded(const std::string& id, size_t size) {
    return id + " query=0 size=" + std::to_string(size) +
           " get=0 free=0 again=87";
  }
  std::string Unloadable(const std::string& id, size_t size) {
    return id + " query=0 size=" + std::to_string(size) + " get=1810";
  }
  std::string Absent(const std::string& id) {
    return id + " query=1812 get=1812";
  }

  TempDir tmp_;
  fs::path dir_, out_, exe_;
  std::string big_, text_, probeBytes_;
};

TEST_F(RcbindTest, BindsIntoNewFileThatLoadsEveryResourceByteForByte) {
  const fs::path description = Describe(
      "// resources for the probe\n"
      "\n"
      "/* a comment\n"
      "   over two lines */\n"
      "RESOURCE 256 1000 big.bin\n"
      "  resource 256 1001 \"sub dir/text.txt\"   // the script\r\n"
      "RESOURCE 256 1002 empty.bin /* no bytes */\n"
      "RESOURCE 300 1000 sub\\..\\empty.bin\n"
      "RESOURCE 300 1001 PRELOAD moveable \"sub dir/text.txt\"\n");
  fs::create_directory(dir_ / "sub");
  const fs::path bound = dir_ / "bound";
  Result r = Bind(description, exe_, "-o '" + bound.string() + "'");
  ASSERT_EQ(0, r.status) << r.output;

  EXPECT_EQ(probeBytes_, ReadBytes(exe_)) << "-o leaves EXE as it was";
  EXPECT_EQ(fs::status(exe_).permissions(), fs::status(bound).permissions());

  auto lines = Probe(bound, "256", "1000 1001 1002 1003 1004");
  EXPECT_EQ(Loaded("1000", big_.size()), lines["1000"]);
  EXPECT_EQ(Loaded("1001", text_.size()), lines["1001"]);
  EXPECT_EQ(Loaded("1002", 0), lines["1002"]);
  EXPECT_EQ(Absent("1003"), lines["1003"]);
  EXPECT_EQ(Absent("1004"), lines["1004"]);
  EXPECT_EQ(big_, ReadBytes(out_ / "1000.bin"));
  EXPECT_EQ(text_, ReadBytes(out_ / "1001.bin"));
  EXPECT_EQ("", ReadBytes(out_ / "1002.bin"));

  lines = Probe(bound, "300", "1000 1001 1002");
  EXPECT_EQ(Loaded("1000", 0), lines["1000"]);
  EXPECT_EQ(Loaded("1001", text_.size()), lines["1001"]);
  EXPECT_EQ(Absent("1002"), lines["1002"]);

  lines = Probe(exe_, "256", "1000");
  EXPECT_EQ(Absent("1000"), lines["1000"]) << "the unbound original";
}

TEST_F(RcbindTest, BindingInPlaceThroughALinkReplacesTheFileItNames) {
  const fs::path link = dir_ / "link";
  fs::create_symlink(exe_, link);
  ASSERT_EQ(0, Bind(StandardDescription(), link).status);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Loaded("3", big_.size()), Probe(exe_, "256", "3")["3"]);
}

TEST_F(RcbindTest, DamagedResourceCanBeSizedButNotLoaded) {
  ASSERT_EQ(0, Bind(StandardDescription(), exe_).status);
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
  ASSERT_EQ(0, Bind(StandardDescription(), exe_).status);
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
  ASSERT_EQ(0, Bind(StandardDescription(), exe_).status);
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
  ASSERT_EQ(0, Bind(StandardDescription(), exe_).status);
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
  EXPECT_NE(0, Bind(StandardDescription(), exe_).status)
      << "rcbind does not guess where a damaged binding began";
}

// Whatever byte of the binding is damaged, the program does not crash and
// never takes wrong bytes for a resource: each listed id either loads its
// exact bytes or is unloadable.
TEST_F(RcbindTest, NoDamagedByteYieldsWrongBytes) {
  ASSERT_EQ(0, Bind(StandardDescription(), exe_).status);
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
  ASSERT_EQ(0, Bind(second, exe_, "-o '" + direct.string() + "'").status);

  ASSERT_EQ(0, Bind(first, exe_).status);
  ASSERT_EQ(0, Bind(second, exe_).status);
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
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    EXPECT_FALSE(fs::exists(out));
    r = Bind(Describe(c.text), exe_);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(probeBytes_, ReadBytes(exe_));
  }
  Result r = Bind(dir_ / "nowhere.rc", exe_);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.output.find("nowhere.rc")) << r.output;
  r = Bind(StandardDescription(), dir_ / "noexe");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.output.find("noexe")) << r.output;
}

TEST_F(RcbindTest, RefusesAnExecutableWithoutTheResourceCalls) {
  // rcbind itself is such a program: it must not find an anchor in its own
  // search pattern.
  const fs::path other = dir_ / "other";
  fs::copy_file(kRcbind, other);
  const std::string before = ReadBytes(other);
  Result r = Bind(StandardDescription(), other);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.output.find("no resource anchor")) << r.output;
  EXPECT_EQ(before, ReadBytes(other));
}

TEST_F(RcbindTest, WrongCommandLinesExitTwo) {
  for (const char* args : {"", "desc.rc", "desc.rc probe extra", "desc.rc probe -o",
                           "-q desc.rc probe", "desc.rc probe -o a -o b"}) {
    SCOPED_TRACE(args);
    Result r = Run("cd '" + dir_.string() + "' && '" + kRcbind + "' " + args);
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.output.find("usage: rcbind")) << r.output;
  }
  Result r = Run("'" + kRcbind + "' --help");
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("usage: rcbind"));
}

}  // namespace
