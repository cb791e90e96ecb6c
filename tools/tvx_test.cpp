// The tvx command line, run as a program: exit statuses, messages, and a
// patch that travels from diff through apply.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// The status stays -1 unless the run exits normally, so it cannot pass for one of the tool's own
// exit codes.
struct Result {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, so comparing with "" does not prove that
// the file exists.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Wraps an argument in single quotes for the shell; a quote inside closes the string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Gives each test a fresh folder with an OLD and a NEW that differ in known places, and runs the
// tool there through the shell.
class TvxToolTest : public testing::Test {
 protected:
  void SetUp() override {
    // The fixed seed makes the same files in every run, so a failure can be repeated.
    std::mt19937 rng(8);
    std::string old(50000, '\0');
    // About one byte in seven is forced to zero; the others take the low byte of a second draw.
    for (auto& c : old) c = static_cast<char>(rng() % 7 == 0 ? 0 : rng());
    // NEW keeps 20000 bytes, replaces the next 500 with 18 and keeps the remaining 29500, which
    // makes 49518 bytes. What follows the edit is therefore shifted against OLD by 482 bytes.
    std::string neu = old.substr(0, 20000) + "a new run of bytes" +
                      old.substr(20500);
    // A single changed byte inside the shifted part, far from the first edit.
    neu[30000] ^= 1;
    oldBytes_ = old;
    newBytes_ = neu;
    Spill(Path("old.dll"), old);
    Spill(Path("new.dll"), neu);
  }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // Runs the tool to its end and collects both streams from files in the test's folder; each run
  // overwrites what the one before it left there.
  Result Run(std::initializer_list<std::string> args) const {
    std::string command = Quoted(TVX_TOOL_PATH);
    for (const auto& a : args) command += " " + Quoted(a);
    command += " >" + Quoted(Path("stdout")) + " 2>" + Quoted(Path("stderr"));
    Result r;
    int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(Path("stdout"));
    r.err = Slurp(Path("stderr"));
    return r;
  }

  TempDir dir_;
  std::string oldBytes_, newBytes_;
};

TEST_F(TvxToolTest, DiffThenApplyRebuildsNew) {
  Result diff = Run({"diff", Path("old.dll"), Path("new.dll"), Path("p.tvx")});
  ASSERT_EQ(diff.status, 0) << diff.err;
  // Joining the two streams checks with one comparison that a plain diff is silent on both.
  EXPECT_EQ(diff.out + diff.err, "");

  Result apply = Run({"apply", Path("p.tvx"), Path("old.dll"), Path("out")});
  ASSERT_EQ(apply.status, 0) << apply.err;
  EXPECT_EQ(Slurp(Path("out")), newBytes_);

  // Again: NEW is already in place, which is success.
  apply = Run({"apply", Path("p.tvx"), Path("old.dll"), Path("out")});
  EXPECT_EQ(apply.status, 0);
  EXPECT_EQ(apply.out, "NEW file was already patched!\n");
}

// The engine finds an empty NEW "already patched" where no file is, since a
// missing file counts as checksum 0; the tool still leaves NEW in place.
TEST_F(TvxToolTest, EmptyNewIsCreated) {
  Spill(Path("empty"), "");
  ASSERT_EQ(Run({"diff", "--time", "830000000", Path("old.dll"),
                 Path("empty"), Path("p.tvx")})
                .status,
            0);
  Result r = Run({"apply", Path("p.tvx"), Path("old.dll"), Path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  struct stat st;
  ASSERT_EQ(stat(Path("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // NEW carries the time given to diff, not the time of the apply run.
  EXPECT_EQ(st.st_mtime, 830000000);
  // Now that an empty file really exists, the engine's "already patched" is the right answer.
  r = Run({"apply", Path("p.tvx"), Path("old.dll"), Path("out")});
  EXPECT_EQ(r.out, "NEW file was already patched!\n");
}

TEST_F(TvxToolTest, EngineRefusalsExitOneNamingTheFile) {
  ASSERT_EQ(Run({"diff", "--password=pw", Path("old.dll"), Path("new.dll"),
                 Path("p.tvx")})
                .status,
            0);
  Result r = Run({"apply", Path("p.tvx"), Path("old.dll"), Path("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tvx: " + Path("p.tvx") + ": Wrong password!\n");

  // With the right password the run gets as far as checking OLD, and the message names the OLD
  // operand instead of the patch.
  r = Run({"apply", "--password", "pw", Path("p.tvx"), Path("new.dll"),
           Path("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tvx: " + Path("new.dll") + ": Incorrect OLD file!\n");

  r = Run({"apply", "--password", "pw", Path("missing.tvx"), Path("old.dll"),
           Path("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tvx: " + Path("missing.tvx") + ": Can't open TVX file!\n");

  r = Run({"apply", "--password", "pw", Path("p.tvx"), Path("old.dll"),
           Path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(Path("out")), newBytes_);

  // A longer password works by its first 127 characters, and diff says so.
  std::string longer(127, 'k');
  // 131 characters are given here and only the first 127 to apply below; both must lead to the
  // same key.
  r = Run({"diff", "--password", longer + "tail", Path("old.dll"),
           Path("new.dll"), Path("q.tvx")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "tvx: note: only the first 127 characters of the password "
            "count\n");
  r = Run({"apply", "--password", longer, Path("q.tvx"), Path("old.dll"),
           Path("out2")});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(TvxToolTest, DiffFailuresExitOneNamingTheFile) {
  Result r = Run({"diff", Path("none"), Path("new.dll"), Path("p.tvx")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tvx: " + Path("none") + ": No such file or directory\n");
  struct stat st;
  // The failed run must not leave a patch behind, not even an empty one.
  EXPECT_NE(stat(Path("p.tvx").c_str(), &st), 0);
}

// Each line must be refused while the command line is read, with status 2; the operands a, b and c
// are never created.
TEST_F(TvxToolTest, WrongCommandLinesExitTwoWithUsage) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"patch"},
      {"diff", "a", "b"},
      {"diff", "a", "b", "c", "d"},
      {"diff", "--block-size", "0", "a", "b", "c"},
      {"diff", "--block-size=257", "a", "b", "c"},
      {"diff", "--block-size", "4k", "a", "b", "c"},
      {"diff", "--block-size", "Auto", "a", "b", "c"},
      {"diff", "--time", "-1", "a", "b", "c"},
      {"diff", "--bogus", "a", "b", "c"},
      {"diff", "--verbose=yes", "a", "b", "c"},
      {"diff", "a", "b", "c", "--password"},
      {"apply", "--block-size", "4", "a", "b", "c"},
      {"info"},
      {"info", "--verbose", "a"},
  };
  for (const auto& line : lines) {
    std::string command = Quoted(TVX_TOOL_PATH);
    for (const auto& a : line) command += " " + Quoted(a);
    command += " 2>" + Quoted(Path("stderr")) + " >/dev/null";
    int raw = std::system(command.c_str());
    // Rebuilds the command line for the failure message, so that the failing entry of the table
    // can be told from the others.
    std::string shown = line.empty() ? "(none)" : line[0];
    for (size_t i = 1; i < line.size(); ++i) shown += " " + line[i];
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2) << shown;
    EXPECT_NE(Slurp(Path("stderr")).find("usage: tvx"), std::string::npos)
        << shown;
  }
}

TEST_F(TvxToolTest, HelpGoesToStandardOutput) {
  for (const char* flag : {"--help", "-h"}) {
    Result r = Run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: tvx diff"), std::string::npos);
    EXPECT_NE(r.out.find("--block-size N"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  // Help asked of a command also exits with 0, although the operands diff needs are absent.
  EXPECT_EQ(Run({"diff", "--help"}).status, 0);
}

TEST_F(TvxToolTest, InfoShowsTheHeader) {
  ASSERT_EQ(Run({"diff", "--block-size", "7", "--author", "Quorvant",
                 "--comment=level 2", "--old-name", "LUMNAXIS.DLL",
                 "--new-name", "LUMNAXIS.DLL", "--time", "830000000",
                 Path("old.dll"), Path("new.dll"), Path("p.tvx")})
                .status,
            0);
  Result r = Run({"info", Path("p.tvx")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The block count is the size divided by the block size, rounded up, plus one. Here 49518 / 7 is
  // exactly 7074, so the patch has 7075 blocks.
  const size_t blocks = (newBytes_.size() + 6) / 7 + 1;
  // Each line is searched for on its own, so this test does not depend on the order of the fields
  // or on the other lines.
  for (const std::string& line :
       {std::string("Version:         1.50\n"),
        std::string("Author:          Quorvant\n"),
        std::string("OLD name:        LUMNAXIS.DLL\n"),
        std::string("Comment:         level 2\n"),
        "NEW size:        " + std::to_string(newBytes_.size()) + "\n",
        std::string("NEW write time:  1996-04-20 11:33:20 UTC (830000000)\n"),
        std::string("Block size:      7\n"),
        "Block count:     " + std::to_string(blocks) + "\n",
        std::string("Password:        no\n"),
        std::string("Builder:         Mendro tvx\n")})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;

  // The time given is the one NEW is stamped with.
  ASSERT_EQ(Run({"apply", Path("p.tvx"), Path("old.dll"), Path("out")}).status,
            0);
  struct stat st;
  ASSERT_EQ(stat(Path("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 830000000);

  // The OLD file is random bytes, which stand for a file that can be read but is no patch.
  r = Run({"info", Path("old.dll")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tvx: " + Path("old.dll") + ": Invalid TVX file!\n");
  r = Run({"info", Path("none")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tvx: " + Path("none") + ": Can't open TVX file!\n");
}

// Without --block-size, and with --block-size auto, diff chooses the size
// (here larger than 4: one edit in 50,000 bytes); a number forces it.
TEST_F(TvxToolTest, BlockSizeIsChosenUnlessGiven) {
  ASSERT_EQ(Run({"diff", Path("old.dll"), Path("new.dll"), Path("default.tvx")})
                .status,
            0);
  ASSERT_EQ(Run({"diff", "--block-size=auto", Path("old.dll"),
                 Path("new.dll"), Path("auto.tvx")})
                .status,
            0);
  ASSERT_EQ(Run({"diff", "--block-size", "4", Path("old.dll"),
                 Path("new.dll"), Path("four.tvx")})
                .status,
            0);
  // Both runs take their time stamp from the same new.dll, so the patches can be compared byte for
  // byte.
  EXPECT_EQ(Slurp(Path("default.tvx")), Slurp(Path("auto.tvx")));
  EXPECT_LT(Slurp(Path("auto.tvx")).size(), Slurp(Path("four.tvx")).size());
  EXPECT_NE(Run({"info", Path("four.tvx")}).out.find("Block size:      4\n"),
            std::string::npos);
  EXPECT_EQ(Run({"info", Path("auto.tvx")}).out.find("Block size:      4\n"),
            std::string::npos);
  for (const char* patch : {"auto.tvx", "four.tvx"}) {
    // NEW left by the first patch would be found already in place, and the second patch would then
    // prove nothing.
    std::remove(Path("out").c_str());
    ASSERT_EQ(Run({"apply", Path(patch), Path("old.dll"), Path("out")}).status,
              0);
    EXPECT_EQ(Slurp(Path("out")), newBytes_) << patch;
  }
}

// Jumps reach OLD's first 16 MiB: a larger OLD gets a warning on standard
// error, and still its patch and exit status 0; an OLD of exactly 16 MiB
// gets none.
TEST_F(TvxToolTest, WarnsWhenOldPassesTheReachOfJumps) {
  // The sizes are 16777216, the last without a warning, and 16777217, the first with one.
  for (off_t size : {off_t(1) << 24, (off_t(1) << 24) + 1}) {
    Spill(Path("big.dll"), oldBytes_);
    // Growing the file this way fills it with zero bytes without writing 16 MiB.
    ASSERT_EQ(truncate(Path("big.dll").c_str(), size), 0);
    Result r = Run({"diff", Path("big.dll"), Path("new.dll"), Path("p.tvx")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    if (size == off_t(1) << 24) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, "tvx: warning: " + Path("big.dll") +
                           " is larger than 16 MiB; jumps reach only its first "
                           "16 MiB, so after a deletion beyond that NEW cannot "
                           "line up with OLD again and the patch may be "
                           "large\n");
    }
    std::remove(Path("out").c_str());
    ASSERT_EQ(Run({"apply", Path("p.tvx"), Path("big.dll"), Path("out")}).status,
              0);
    EXPECT_EQ(Slurp(Path("out")), newBytes_);
  }
}

TEST_F(TvxToolTest, DoubleDashEndsOptions) {
  Spill(Path("-old"), oldBytes_);
  // The names must be given without a folder, as only then does "-old" begin with a dash, so the
  // run needs this folder as its current one.
  ScopedWorkingDirectory here(dir_.path());
  ASSERT_TRUE(here.ok());
  // Without the double dash, "-old" would be read as options.
  Result r = Run({"diff", "--", "-old", "new.dll", "p.tvx"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Run({"apply", "--", "p.tvx", "-old", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(Path("out")), newBytes_);
}

}  // namespace
