// The tvx command line, run as a program: one table of cases, each with the
// files it starts from, the command, the exit status and the whole standard
// output and error. Every case also proves that the run touched no file of
// its folder except the ones it names as changed: a failed run, whatever
// the failure, leaves no new file and every existing one byte for byte,
// mode and time as it was.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/temp_dir.h"
#include "tools/exit_status.h"
#include "tvx/crc32.h"
#include "tvx/format.h"

namespace {

// MakePatch passes this as --time, so the patches carry a known write time that ModifiedAtTime can
// look for on the built NEW.
constexpr uint32_t kTime = 830000000;  // 1996-04-20 11:33:20 UTC

// A file that cannot be opened reads as an empty string, just like an empty file, so a check for
// empty content needs a second check that the file exists.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so the file is written and closed when the statement ends, before a
// tool run can read it.
void Spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Wraps an argument for the shell that Run starts. Within single quotes only the quote itself is
// special, so it is closed, escaped and opened again: it's becomes 'it'\''s'. Blanks and the
// backslashes of drive paths pass unchanged.
std::string Quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Stepping over to.size() keeps the text just put in from being searched again, so the loop ends
// even if to contains from. from must not be empty, since an empty string is found at every
// position.
std::string ReplaceAll(std::string text, const std::string& from,
                       const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos;
       at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", unsigned(v));
  return text;
}

uint32_t Crc(const std::string& bytes) {
  return Crc32Buffer(0, bytes.data(), bytes.size());
}

// status starts at -1, a value no exit status can take, so a run that did not end normally fails
// the comparison with the case's status.
struct Result {
  int status = -1;
  std::string out, err;
};

// One case's folder and what it knows of its files.
class Workspace {
 public:
  // Builds the same starting folder for each test: root_ is the outer temporary folder, and w
  // below it is the one tvx works on and Snapshot walks. The setups add their files to old.dll and
  // new.dll.
  Workspace() {
    dir_ = root_.Path("w");
    mkdir(dir_.c_str(), 0777);
    // The standard fixes the sequence of mt19937 for a seed, so OLD has the same bytes on each run
    // and a failing case can be repeated.
    std::mt19937 rng(8);
    old_.assign(50000, '\0');
    for (auto& c : old_) c = static_cast<char>(rng() % 7 == 0 ? 0 : rng());
    // NEW's size is a multiple of 4 and its tail is OLD's tail.
    new_ = old_.substr(0, 20000) + "a new run of bytes!!" + old_.substr(20500);
    // The line before drops 500 bytes of OLD at 20000 and puts 20 new ones there, so NEW has 20000
    // + 20 + 29500 = 49520 bytes. This one flips a single bit further on, where NEW's byte 30000
    // stands for OLD's byte 30480, and gives the patch a second, separate difference.
    new_[30000] ^= 1;
    Spill(Path("old.dll"), old_);
    Spill(Path("new.dll"), new_);
  }

  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& oldBytes() const { return old_; }
  const std::string& newBytes() const { return new_; }
  std::string Read(const std::string& name) const { return Slurp(Path(name)); }
  void Write(const std::string& name, const std::string& bytes) const {
    Spill(Path(name), bytes);
  }

  // Run tvx with args; $D in an argument or env entry stands for the
  // folder. inFolder: run with the folder as the current directory.
  Result Run(const std::vector<std::string>& args,
             const std::vector<std::string>& env = {},
             bool inFolder = false) const {
    std::string command = inFolder ? "cd " + Quoted(dir_) + " && " : "";
    // env sets the entries for this one run. They stand where env also reads its own options, so a
    // case can take a variable away: {"-u", "OS2_DRIVE_Y"} leaves drive Y unmapped.
    command += "env";
    for (const auto& e : env) command += " " + Quoted(Expand(e));
    command += " " + Quoted(TVX_TOOL_PATH);
    for (const auto& a : args) command += " " + Quoted(Expand(a));
    // The captured output goes to root_, one level above the folder under test, so Snapshot does
    // not see out and err as files of the run. Standard input is /dev/null, so a tool that read it
    // would get end of file and not wait.
    command += " >" + Quoted(root_.Path("out")) + " 2>" +
               Quoted(root_.Path("err")) + " </dev/null";
    Result r;
    int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = root_.Read("out");
    r.err = root_.Read("err");
    return r;
  }

  // Make a patch from old.dll to new.dll at the case's start.
  void MakePatch(const std::string& name,
                 std::vector<std::string> options = {}) const {
    // Block size 4 and a fixed time make the patch the same from run to run. The options of the
    // case come behind these, so a second --time is the last on the line;
    // ApplyStampsTheLastStampableSecond expects that one, 2147483647, to count.
    std::vector<std::string> args = {"diff", "--block-size", "4", "--time",
                                     std::to_string(kTime)};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {Path("old.dll"), Path("new.dll"), Path(name)});
    Result r = Run(args);
    ASSERT_EQ(r.status, TOOL_EXIT_OK) << r.err;
  }

  // The header of a patch in the folder.
  TvxHeader Header(const std::string& name) const {
    std::string bytes = Read(name);
    // Zero-filled first: a file that is missing or shorter than a header gives a header of zeros,
    // and the decoder is not handed too few bytes.
    TvxHeader h{};
    if (bytes.size() >= TVX_HEADER_SIZE)
      TvxHeaderDecode(reinterpret_cast<const unsigned char*>(bytes.data()),
                      &h);
    return h;
  }

  // Every entry below the folder: kind, mode, modification time and bytes
  // or link target.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> entries;
    // Keys are paths below the folder, such as sub/NEW.DLL. The folder itself gets no entry,
    // because its modification time moves when a run creates its output in it.
    Walk("", &entries);
    return entries;
  }

  // $D, and for the patch p.tvx the figures of its header.
  std::string Expand(const std::string& text) const {
    // No placeholder is the beginning of another, so they can be replaced one after the other. The
    // checksums and the size come from the bytes in memory, so they hold even where a case has
    // changed the files.
    std::string s = ReplaceAll(text, "$D", dir_);
    s = ReplaceAll(s, "$VERSION", MENDRO_VERSION);
    s = ReplaceAll(s, "$OLDCRC", Hex(Crc(old_)));
    s = ReplaceAll(s, "$NEWCRC", Hex(Crc(new_)));
    s = ReplaceAll(s, "$NEWSIZE", std::to_string(new_.size()));
    // The figures are read from p.tvx when the text is expanded, and only for a text that asks for
    // them. Runs expands the expected output after the run, so they describe the patch as it then
    // lies in the folder.
    if (s.find("$P.") != std::string::npos) {
      TvxHeader h = Header("p.tvx");
      uint64_t size = Read("p.tvx").size();
      s = ReplaceAll(s, "$P.BLOCKS", std::to_string(h.blockCount));
      s = ReplaceAll(s, "$P.CONTROL", std::to_string(h.controlLength));
      s = ReplaceAll(s, "$P.DATA", std::to_string(h.dataOffset));
      // Literal data runs from dataOffset to the end of the file. The table uses this figure for
      // the literal bytes taken as well, so those cases also prove that the blocks use up the
      // whole of it.
      s = ReplaceAll(s, "$P.LITERAL", std::to_string(size - h.dataOffset));
      s = ReplaceAll(s, "$P.SIZE", std::to_string(size));
    }
    return s;
  }

 private:
  void Walk(const std::string& rel,
            std::map<std::string, std::string>* entries) const {
    std::string path = rel.empty() ? dir_ : dir_ + "/" + rel;
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string child = rel.empty() ? name : rel + "/" + name;
      std::string full = dir_ + "/" + child;
      struct stat st;
      // lstat describes a symlink itself, so a link replaced by a regular file shows up as a
      // changed mode even when the content reads the same.
      if (lstat(full.c_str(), &st) != 0) continue;
      // One string holds mode, modification time and content, so comparing two strings compares
      // the lot. The access time is left out, as merely reading a file may move it.
      std::string entry = std::to_string(st.st_mode) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." +
                          std::to_string(st.st_mtim.tv_nsec) + " ";
      // Content is read from regular files alone. A pipe gets just its mode and time, since
      // opening one for reading would wait for a writer that is not there.
      if (S_ISREG(st.st_mode)) {
        entry += Slurp(full);
      } else if (S_ISLNK(st.st_mode)) {
        char target[4096];
        ssize_t n = readlink(full.c_str(), target, sizeof target);
        entry += std::string(target, n > 0 ? size_t(n) : 0);
      }
      (*entries)[child] = entry;
      // A folder's own modification time moves when a file is made inside it, which is why
      // ApplyOnADrive names both sub and sub/NEW.DLL as changed.
      if (S_ISDIR(st.st_mode)) Walk(child, entries);
    }
    closedir(d);
  }

  TempDir root_;  // holds the case's folder and the captured output
  std::string dir_, old_, new_;
};

// --- Files a case starts from ----------------------------------------------

using Setup = std::function<void(const Workspace&)>;
using Check = std::function<void(const Workspace&, const Result&)>;

void WithPatch(const Workspace& w) { w.MakePatch("p.tvx"); }

// e.tvx, from old.dll to the empty file "empty": its NEW has checksum 0,
// the checksum the engine gives a missing file.
void EmptyNewPatch(const Workspace& w) {
  w.Write("empty", "");
  Result r = w.Run({"diff", "--time", std::to_string(kTime), w.Path("old.dll"),
                    w.Path("empty"), w.Path("e.tvx")});
  ASSERT_EQ(r.status, TOOL_EXIT_OK) << r.err;
}

// p.tvx with `edit` applied to its bytes.
Setup EditedPatch(std::function<void(std::string&)> edit) {
  // edit is copied into the returned function, which the static table keeps long after this call
  // has ended. The patch is changed during the setup, before Runs takes its first snapshot, so the
  // damage counts as the starting state and not as a change.
  return [edit](const Workspace& w) {
    w.MakePatch("p.tvx");
    std::string bytes = w.Read("p.tvx");
    edit(bytes);
    w.Write("p.tvx", bytes);
  };
}

void Put32(std::string& bytes, size_t offset, uint32_t v) {
  // Lowest byte first: 49524 is 0xC174 and is stored as 74 C1 00 00. The string must already reach
  // to offset + 4, as bytes are overwritten and not appended.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = char(v >> (8 * i));
}

// A header that claims 4 NEW bytes more than the blocks make. The final
// block of length 4 then wants OLD bytes past OLD's end, so the decoding
// stops where the real NEW ends: its checksum matches, its size does not.
void ClaimLonger(std::string& bytes) {
  TvxHeader h;
  TvxHeaderDecode(reinterpret_cast<const unsigned char*>(bytes.data()), &h);
  // From 49520 this makes 49524, the number spelled out in the messages of the table. A change to
  // the size of NEW in Workspace has to be followed there.
  Put32(bytes, TVX_OFS_NEW_SIZE, h.newSize + 4);
}

// A NEW size beyond what blockCount blocks of blockSize bytes hold.
void ClaimBeyondBlocks(std::string& bytes) {
  TvxHeader h;
  TvxHeaderDecode(reinterpret_cast<const unsigned char*>(bytes.data()), &h);
  Put32(bytes, TVX_OFS_NEW_SIZE, h.blockCount * h.blockSize + 1);
}

// The version "1.49" in place of "1.50".
void OtherVersion(std::string& bytes) {
  bytes[TVX_OFS_VERSION + 2] = '4';
  bytes[TVX_OFS_VERSION + 3] = '9';
}

// One literal byte changed: NEW comes out wrong.
void DamageLiteral(std::string& bytes) { bytes[bytes.size() - 1] ^= 0x55; }

// The OLD name "old.dll" with a NUL byte for its dot.
void NulInOldName(std::string& bytes) {
  TvxHeader h;
  TvxHeaderDecode(reinterpret_cast<const unsigned char*>(bytes.data()), &h);
  // The author comes first behind the header and the OLD name follows it, so skipping authorLength
  // bytes reaches the o of old.dll, and 3 more its dot. The recorded length stays 7, so a reader
  // that goes by length still gets dll.
  bytes[TVX_HEADER_SIZE + h.authorLength + 3] = '\0';
}

// One byte in the middle of the control stream changed: the blocks are
// other blocks, and NEW comes out wrong (or wants more than the patch
// holds).
void DamageControl(std::string& bytes) {
  TvxHeader h;
  TvxHeaderDecode(reinterpret_cast<const unsigned char*>(bytes.data()), &h);
  // XOR with 0xFF changes the byte whatever it was. What the damaged blocks then do depends on
  // that byte, so ControlStreamDamaged fixes little more of the message than the name of the
  // patch.
  bytes[TvxControlOffset(h) + h.controlLength / 2] ^= 0xFF;
}

// Runs the two in the order given, which counts where one builds on the other: Mode("out", 0444)
// needs the file that File("out", "x") makes, and CutTo needs the patch. Longer chains are nested.
Setup Also(Setup first, Setup then) {
  return [first, then](const Workspace& w) {
    first(w);
    then(w);
  };
}

Setup File(const std::string& name, const std::string& bytes) {
  return [name, bytes](const Workspace& w) { w.Write(name, bytes); };
}
Setup NewAt(const std::string& name) {
  return [name](const Workspace& w) { w.Write(name, w.newBytes()); };
}
Setup Directory(const std::string& name) {
  return [name](const Workspace& w) { mkdir(w.Path(name).c_str(), 0777); };
}
// target goes into the link as given and not through Path, so a name such as old.dll is resolved
// from the link's own folder.
Setup Symlink(const std::string& name, const std::string& target) {
  return [name, target](const Workspace& w) {
    ASSERT_EQ(symlink(target.c_str(), w.Path(name).c_str()), 0);
  };
}
// Afterwards the two names share one inode and neither is a link to the other, so comparing or
// resolving paths cannot show that they are the same file.
Setup HardLink(const std::string& name, const std::string& target) {
  return [name, target](const Workspace& w) {
    ASSERT_EQ(link(w.Path(target).c_str(), w.Path(name).c_str()), 0);
  };
}
// Nothing opens the other end, so a run that opened the pipe for reading in the plain way would
// hang and not come to its message.
Setup Fifo(const std::string& name) {
  return [name](const Workspace& w) {
    ASSERT_EQ(mkfifo(w.Path(name).c_str(), 0666), 0);
  };
}
Setup Mode(const std::string& name, mode_t mode) {
  return [name, mode](const Workspace& w) {
    ASSERT_EQ(chmod(w.Path(name).c_str(), mode), 0);
  };
}
// seconds may be negative, for a time before 1970, and may pass 2147483647; the file system of the
// temporary folder has to be able to hold such times.
Setup ModifiedAt(const std::string& name, time_t seconds) {
  return [name, seconds](const Workspace& w) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, w.Path(name).c_str(), times, 0), 0);
  };
}
// The size is a function because it depends on a patch that does not exist yet when the table is
// built. It is called with the file still whole, just before truncate.
Setup CutTo(const std::string& name, std::function<size_t(const Workspace&)> size) {
  return [name, size](const Workspace& w) {
    ASSERT_EQ(truncate(w.Path(name).c_str(), off_t(size(w))), 0);
  };
}

// --- What a case proves afterwards -----------------------------------------

Check IsNew(const std::string& name) {
  return [name](const Workspace& w, const Result&) {
    EXPECT_EQ(w.Read(name), w.newBytes()) << name;
  };
}
Check ModifiedAtTime(const std::string& name, time_t seconds) {
  return [name, seconds](const Workspace& w, const Result&) {
    struct stat st;
    ASSERT_EQ(stat(w.Path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, seconds) << name;
  };
}
Check HasMode(const std::string& name, mode_t mode) {
  return [name, mode](const Workspace& w, const Result&) {
    struct stat st;
    ASSERT_EQ(stat(w.Path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  };
}
// Uses lstat, since stat would follow the link. ApplyThroughALink needs this to prove that the
// target was replaced and the link kept.
Check IsSymlink(const std::string& name) {
  return [name](const Workspace& w, const Result&) {
    struct stat st;
    ASSERT_EQ(lstat(w.Path(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  };
}
// Sizes to cut p.tvx to: inside its control stream; short of its last
// literal byte.
size_t ControlCut(const Workspace& w) {
  // Five bytes of the control stream stay, so header and strings are whole and the cut is met in
  // the stream and not earlier.
  return size_t(TvxControlOffset(w.Header("p.tvx")) + 5);
}
size_t LastByteCut(const Workspace& w) { return w.Read("p.tvx").size() - 1; }

Setup CopyOfOld(const std::string& name) {
  return [name](const Workspace& w) { w.Write(name, w.oldBytes()); };
}

// Standard error starts with head and ends with tail ($D expanded).
Check ErrorHas(const std::string& head, const std::string& tail) {
  // For messages with a part that cannot be written down beforehand, such as the checksum of a
  // damaged NEW: the text before and after it is fixed, the middle is left open.
  return [head, tail](const Workspace& w, const Result& r) {
    const std::string h = w.Expand(head), t = w.Expand(tail);
    EXPECT_EQ(r.err.compare(0, h.size(), h), 0) << r.err;
    // The size is checked first because the subtraction is unsigned: for a shorter r.err it would
    // wrap to a huge position, and compare throws for a start past the end.
    EXPECT_TRUE(r.err.size() >= t.size() &&
                r.err.compare(r.err.size() - t.size(), t.size(), t) == 0)
        << r.err;
  };
}

Check OutputHas(const std::string& text) {
  return [text](const Workspace& w, const Result& r) {
    EXPECT_NE(r.out.find(w.Expand(text)), std::string::npos) << text;
  };
}
Check OutputEndsWith(const std::string& text) {
  return [text](const Workspace&, const Result& r) {
    EXPECT_TRUE(r.out.size() >= text.size() &&
                r.out.compare(r.out.size() - text.size(), text.size(), text) ==
                    0)
        << r.out;
  };
}
Check HeaderTime(const std::string& patch, uint32_t seconds) {
  return [patch, seconds](const Workspace& w, const Result&) {
    EXPECT_EQ(w.Header(patch).newWriteTime, seconds);
  };
}
Check Both(Check a, Check b) {
  // b runs even when a has failed, since an ASSERT inside a returns from a and no further.
  return [a, b](const Workspace& w, const Result& r) {
    a(w, r);
    b(w, r);
  };
}

// --- The table -------------------------------------------------------------

// Marks an expected output that a check looks at instead.
const char kAny[] = "\x01any";

// One row of the table, filled by position: to reach env a row must also give changed and check,
// if just as {} and nullptr, while the four last fields may be left off. A null setup means that
// the two files of Workspace are enough. err has three forms, told apart in Runs: the exact text,
// usage: with the problem, or kAny.
struct CliCase {
  const char* name;
  Setup setup;                     // files beyond old.dll and new.dll
  std::vector<std::string> args;   // $D is the folder
  int status;
  std::string out;  // whole standard output ($D, $NEWCRC, ... expanded)
  std::string err;  // whole standard error; "usage:PROBLEM" for a usage error
  std::vector<std::string> changed = {};  // entries the run may change
  Check check = nullptr;
  std::vector<std::string> env = {};
  bool inFolder = false;
};

const std::string kFault = std::string("LD_PRELOAD=") + MENDRO_FAULTLIB_PATH;
// ControlKey copies a password into 128 bytes with a closing NUL, so 127 characters count. kLong +
// "tail" has 131, and its last four must make no difference.
const std::string kLong(127, 'k');

// The table is built on the first call and kept until the program ends, so references and name
// pointers taken from it stay valid. It copies kFault and kLong, which stand above it and are
// therefore initialised before the test registration further down.
const std::vector<CliCase>& Cases() {
  // Rows with the operands a, b and c expect a usage problem although no setup makes such files,
  // so the command line has to be judged before files are looked up. A row that expects
  // TOOL_EXIT_FAILED leaves changed empty, and Runs then demands the folder just as it was; this
  // is how rows with an earlier out or p.tvx prove that it was kept, without a check of their own.
  static const std::vector<CliCase> cases = {
      // The command line itself.
      {"Version", nullptr, {"--version"}, TOOL_EXIT_OK, "tvx $VERSION\n", ""},
      {"VersionShort", nullptr, {"-V"}, TOOL_EXIT_OK, "tvx $VERSION\n", ""},
      {"VersionShortOfACommand", nullptr, {"check", "-V"}, TOOL_EXIT_OK,
       "tvx $VERSION\n", ""},
      {"ForceOfACommandThatWritesNothing", nullptr,
       {"check", "-f", "a", "b"}, TOOL_EXIT_USAGE, "",
       "usage:-f/--force is for commands that write a file"},
      {"Help", nullptr, {"--help"}, TOOL_EXIT_OK, kAny, "", {},
       OutputHas("usage: tvx diff [OPTIONS] OLD NEW PATCH\n")},
      {"HelpEndsOnTheExitStatuses", nullptr, {"--help"}, TOOL_EXIT_OK, kAny, "",
       {},
       OutputEndsWith(
           "A file name '-' is refused: tvx works on files only.\n"
           "Exit status: 0 done (also when NEW was already patched), 1 failed,\n"
           "2 wrong command line.\n")},
      {"HelpOfACommand", nullptr, {"check", "-h"}, TOOL_EXIT_OK, kAny, "", {},
       OutputHas("  check   prove that PATCH rebuilds its NEW from OLD")},
      {"NoCommand", nullptr, {}, TOOL_EXIT_USAGE, "", "usage:"},
      {"UnknownCommand", nullptr, {"patch"}, TOOL_EXIT_USAGE, "",
       "usage:unknown command 'patch'"},
      {"UnknownOption", nullptr, {"diff", "--bogus", "a", "b", "c"}, TOOL_EXIT_USAGE, "",
       "usage:unknown option '--bogus'"},
      {"UnknownShortOption", nullptr, {"apply", "-x", "a", "b", "c"}, TOOL_EXIT_USAGE, "",
       "usage:unknown option '-x'"},
      {"OptionOfAnotherCommand", nullptr,
       {"apply", "--block-size", "4", "a", "b", "c"}, TOOL_EXIT_USAGE, "",
       "usage:unknown option '--block-size'"},
      {"FlagGivenAValue", nullptr, {"diff", "--verbose=yes", "a", "b", "c"},
       TOOL_EXIT_USAGE, "", "usage:option '--verbose' takes no value"},
      {"ValueMissing", nullptr, {"diff", "a", "b", "c", "--password"}, TOOL_EXIT_USAGE, "",
       "usage:option '--password' needs a value"},
      {"TooFewOperands", nullptr, {"diff", "a", "b"}, TOOL_EXIT_USAGE, "",
       "usage:diff needs OLD, NEW and PATCH"},
      {"TooManyOperands", nullptr, {"check", "a", "b", "c"}, TOOL_EXIT_USAGE, "",
       "usage:check needs PATCH and OLD"},
      {"InfoWithoutPatch", nullptr, {"info"}, TOOL_EXIT_USAGE, "",
       "usage:info needs one PATCH"},
      {"BlockSizeZero", nullptr, {"diff", "--block-size", "0", "a", "b", "c"},
       TOOL_EXIT_USAGE, "", "usage:--block-size must be auto or a number from 1 to 256"},
      {"BlockSizeTooLarge", nullptr, {"diff", "--block-size=257", "a", "b", "c"},
       TOOL_EXIT_USAGE, "", "usage:--block-size must be auto or a number from 1 to 256"},
      {"BlockSizeNotANumber", nullptr,
       {"diff", "--block-size", "4k", "a", "b", "c"}, TOOL_EXIT_USAGE, "",
       "usage:--block-size must be auto or a number from 1 to 256"},
      {"BlockSizeNotAuto", nullptr,
       {"diff", "--block-size", "Auto", "a", "b", "c"}, TOOL_EXIT_USAGE, "",
       "usage:--block-size must be auto or a number from 1 to 256"},
      {"DashAsPatchOfDiff", nullptr, {"diff", "$D/old.dll", "$D/new.dll", "-"},
       TOOL_EXIT_USAGE, "",
       "usage:'-' is not taken for standard input or output; name a file "
       "(./- for a file of that name)"},
      {"DashAsOld", WithPatch, {"apply", "$D/p.tvx", "-", "$D/out"}, TOOL_EXIT_USAGE, "",
       "usage:'-' is not taken for standard input or output; name a file "
       "(./- for a file of that name)"},
      {"DashAsNew", WithPatch, {"apply", "$D/p.tvx", "$D/old.dll", "-"}, TOOL_EXIT_USAGE,
       "",
       "usage:'-' is not taken for standard input or output; name a file "
       "(./- for a file of that name)",
       {}, nullptr, {}, true},
      {"DoubleDashEndsOptions", Also(WithPatch, File("-old", "")),
       {"apply", "-f", "--", "p.tvx", "old.dll", "-old"}, TOOL_EXIT_OK, "", "", {"-old"},
       IsNew("-old"), {}, true},
      {"OptionsAfterOperands", WithPatch,
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/out", "--password", "x"}, TOOL_EXIT_OK, "",
       "", {"out"}, IsNew("out")},

      // Time stamps: what diff records is what apply stamps, and diff takes
      // only the times the engine stamps.
      {"TimeAtTheLastStampableSecond", nullptr,
       {"diff", "--time", "2147483647", "$D/old.dll", "$D/new.dll", "$D/q.tvx"},
       TOOL_EXIT_OK, "", "", {"q.tvx"}, HeaderTime("q.tvx", 2147483647)},
      {"TimeBeyondWhatTheEngineStamps", nullptr,
       {"diff", "--time", "2147483648", "$D/old.dll", "$D/new.dll", "$D/q.tvx"},
       TOOL_EXIT_USAGE, "",
       "usage:--time must be a number of seconds from 0 to 2147483647 "
       "(2038-01-19 03:14:07 UTC); the engine stamps no other time"},
      {"TimeNegative", nullptr,
       {"diff", "--time", "-1", "$D/old.dll", "$D/new.dll", "$D/q.tvx"}, TOOL_EXIT_USAGE, "",
       "usage:--time must be a number of seconds from 0 to 2147483647 "
       "(2038-01-19 03:14:07 UTC); the engine stamps no other time"},
      {"NewModifiedBeyondWhatTheEngineStamps",
       ModifiedAt("new.dll", 2147483648),
       {"diff", "$D/old.dll", "$D/new.dll", "$D/q.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/new.dll: its modification time (2147483648) is outside what "
       "the engine stamps (0 to 2147483647); give --time\n"},
      {"NewModifiedBefore1970", ModifiedAt("new.dll", -1),
       {"diff", "$D/old.dll", "$D/new.dll", "$D/q.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/new.dll: its modification time (-1) is outside what the "
       "engine stamps (0 to 2147483647); give --time\n"},
      {"NewModifiedBefore1970WithTime", ModifiedAt("new.dll", -1),
       {"diff", "--time", "0", "$D/old.dll", "$D/new.dll", "$D/q.tvx"}, TOOL_EXIT_OK, "",
       "", {"q.tvx"}, HeaderTime("q.tvx", 0)},
      {"DiffTakesNewsModificationTime", ModifiedAt("new.dll", 2147483647),
       {"diff", "$D/old.dll", "$D/new.dll", "$D/q.tvx"}, TOOL_EXIT_OK, "", "", {"q.tvx"},
       HeaderTime("q.tvx", 2147483647)},
      {"ApplyStampsTheLastStampableSecond",
       [](const Workspace& w) { w.MakePatch("p.tvx", {"--time", "2147483647"}); },
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_OK, "", "", {"out"},
       Both(IsNew("out"), ModifiedAtTime("out", 2147483647))},

      // diff.
      {"DiffVerbose", nullptr,
       {"diff", "-v", "$D/old.dll", "$D/new.dll", "$D/q.tvx"}, TOOL_EXIT_OK, kAny, "",
       {"q.tvx"}, OutputHas("$D/q.tvx: ")},
      {"DiffReplacesAPatchWhenForced", File("q.tvx", "an earlier patch"),
       {"diff", "-f", "$D/old.dll", "$D/new.dll", "$D/q.tvx"}, TOOL_EXIT_OK, "", "",
       {"q.tvx"}},
      {"DiffKeepsAnExistingPatch", File("q.tvx", "an earlier patch"),
       {"diff", "$D/old.dll", "$D/new.dll", "$D/q.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/q.tvx: exists; give -f/--force to replace it (nothing was "
       "written)\n"},
      {"DiffOfIdenticalFilesWarns", CopyOfOld("same.dll"),
       {"diff", "$D/old.dll", "$D/same.dll", "$D/q.tvx"}, TOOL_EXIT_OK, "",
       "tvx: warning: $D/old.dll and $D/same.dll are identical; the patch "
       "changes nothing\n",
       {"q.tvx"}},
      {"DiffQuietWarnsNothing", CopyOfOld("same.dll"),
       {"diff", "-q", "$D/old.dll", "$D/same.dll", "$D/q.tvx"}, TOOL_EXIT_OK, "", "",
       {"q.tvx"}},
      {"DiffOfAPatchLargerThanNewWarns", File("tiny", "abcd"),
       {"diff", "$D/old.dll", "$D/tiny", "$D/q.tvx"}, TOOL_EXIT_OK, "", kAny, {"q.tvx"},
       ErrorHas("tvx: warning: the patch (", " bytes) is larger than $D/tiny "
                "(4 bytes); shipping NEW whole would be smaller\n")},
      {"DiffOldMissing", nullptr,
       {"diff", "$D/none", "$D/new.dll", "$D/q.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/none: No such file or directory\n"},
      {"DiffOldADevice", nullptr,
       {"diff", "/dev/zero", "$D/new.dll", "$D/q.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: /dev/zero: not a regular file\n"},
      {"DiffNewAPipe", Fifo("pipe"),
       {"diff", "$D/old.dll", "$D/pipe", "$D/q.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/pipe: not a regular file\n"},
      {"DiffNewADirectory", Directory("dir"),
       {"diff", "$D/old.dll", "$D/dir", "$D/q.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/dir: Is a directory\n"},
      {"DiffPatchADirectory", Directory("dir"),
       {"diff", "$D/old.dll", "$D/new.dll", "$D/dir"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/dir: Is a directory\n"},
      {"DiffPatchIsOldByLink", Symlink("link", "old.dll"),
       {"diff", "$D/old.dll", "$D/new.dll", "$D/link"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/link: OLD and PATCH can't be the same file!\n"},
      {"DiffPatchIsNewByHardLink", HardLink("hard", "new.dll"),
       {"diff", "$D/old.dll", "$D/new.dll", "$D/hard"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/hard: NEW and PATCH can't be the same file!\n"},
      {"DiffPatchIsNewByDrivePath", nullptr,
       {"diff", "$D/old.dll", "$D/new.dll", "Q:\\NEW.DLL"}, TOOL_EXIT_FAILED, "",
       "tvx: Q:\\NEW.DLL: NEW and PATCH can't be the same file!\n", {},
       nullptr, {"OS2_DRIVE_Q=$D"}},
      {"DiffFailingKeepsThePatch", WithPatch,
       {"diff", "$D/old.dll", "$D/none", "$D/p.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/none: No such file or directory\n"},
      {"DiffPatchReadOnly", Also(WithPatch, Mode("p.tvx", 0444)),
       {"diff", "-f", "$D/old.dll", "$D/new.dll", "$D/p.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/p.tvx: Permission denied\n"},
      {"DiffWriteFails", WithPatch,
       {"diff", "-f", "$D/old.dll", "$D/new.dll", "$D/p.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/p.tvx: No space left on device\n", {}, nullptr,
       {kFault, "MENDRO_FAULT_OPEN=*.tvx-*", "MENDRO_FAULT_ERRNO=ENOSPC"}},
      {"DiffRenameFails", WithPatch,
       {"diff", "-f", "$D/old.dll", "$D/new.dll", "$D/p.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/p.tvx: Input/output error\n", {}, nullptr,
       {kFault, "MENDRO_FAULT_RENAME=*/p.tvx", "MENDRO_FAULT_ERRNO=EIO"}},
      {"DiffLongPasswordNote", nullptr,
       {"diff", "--password", kLong + "tail", "$D/old.dll", "$D/new.dll",
        "$D/q.tvx"},
       TOOL_EXIT_OK, "",
       "tvx: note: only the first 127 characters of the password count\n",
       {"q.tvx"}},

      // apply: success.
      {"Apply", WithPatch, {"apply", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_OK,
       "", "", {"out"}, Both(IsNew("out"), ModifiedAtTime("out", kTime))},
      {"ApplyOverAnotherFile", Also(WithPatch, File("out", "other")),
       {"apply", "-f", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_OK, "", "", {"out"},
       IsNew("out")},
      {"ApplyKeepsNewsMode",
       Also(WithPatch, Also(File("out", "other"), Mode("out", 0640))),
       {"apply", "-f", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_OK, "", "", {"out"},
       Both(IsNew("out"), HasMode("out", 0640))},
      {"ApplyThroughALink",
       Also(WithPatch, Also(File("target", "other"), Symlink("link", "target"))),
       {"apply", "-f", "$D/p.tvx", "$D/old.dll", "$D/link"}, TOOL_EXIT_OK, "", "", {"target"},
       Both(IsNew("target"), IsSymlink("link"))},
      {"ApplyOnADrive", Also(WithPatch, Directory("sub")),
       {"apply", "Q:\\P.TVX", "Q:\\OLD.DLL", "Q:\\SUB\\NEW.DLL"}, TOOL_EXIT_OK, "", "",
       {"sub", "sub/NEW.DLL"}, IsNew("sub/NEW.DLL"), {"OS2_DRIVE_Q=$D"}},
      {"AlreadyPatched", Also(WithPatch, NewAt("out")),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_OK,
       "NEW file was already patched!\n", ""},
      {"AlreadyPatchedOldMissing", Also(WithPatch, NewAt("out")),
       {"apply", "$D/p.tvx", "$D/none", "$D/out"}, TOOL_EXIT_OK,
       "NEW file was already patched!\n", ""},
      {"EmptyNewIsBuilt",
       EmptyNewPatch,
       {"apply", "$D/e.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_OK, "", "", {"out"},
       [](const Workspace& w, const Result&) {
         // Read gives "" for a missing file too, so this alone would pass if nothing was built.
         // The next line closes that gap, since it fails unless stat finds out.
         EXPECT_EQ(w.Read("out"), "");
         ModifiedAtTime("out", kTime)(w, Result());
       }},
      {"EmptyNewAlreadyThere",
       EmptyNewPatch,
       {"apply", "$D/e.tvx", "$D/old.dll", "$D/empty"}, TOOL_EXIT_OK,
       "NEW file was already patched!\n", ""},
      {"ApplyWithPassword",
       [](const Workspace& w) { w.MakePatch("p.tvx", {"--password", "pw"}); },
       {"apply", "--password", "pw", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_OK,
       "", "", {"out"}, IsNew("out")},
      {"ApplyWithTheFirst127CharactersOfALongPassword",
       [](const Workspace& w) {
         // The patch is made with 131 characters and applied with the first 127 of them, which
         // works only if both sides cut the password at the same place.
         w.MakePatch("p.tvx", {"--password", kLong + "tail"});
       },
       {"apply", "--password", kLong, "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_OK,
       "", "", {"out"}, IsNew("out")},

      // apply: NEW is never an input, however it is named.
      {"NewIsOldRelative", WithPatch,
       {"apply", "p.tvx", "old.dll", "./old.dll"}, TOOL_EXIT_FAILED, "",
       "tvx: ./old.dll: OLD and NEW can't be the same file!\n", {}, nullptr,
       {}, true},
      {"NewIsOldByLink", Also(WithPatch, Symlink("link", "old.dll")),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/link"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/link: OLD and NEW can't be the same file!\n"},
      {"NewIsOldByHardLink", Also(WithPatch, HardLink("hard", "old.dll")),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/hard"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/hard: OLD and NEW can't be the same file!\n"},
      {"NewIsOldByDrivePath", WithPatch,
       {"apply", "$D/p.tvx", "$D/old.dll", "Q:\\OLD.DLL"}, TOOL_EXIT_FAILED, "",
       "tvx: Q:\\OLD.DLL: OLD and NEW can't be the same file!\n", {}, nullptr,
       {"OS2_DRIVE_Q=$D"}},
      {"NewIsPatch", WithPatch, {"apply", "$D/p.tvx", "$D/old.dll", "$D/p.tvx"},
       TOOL_EXIT_FAILED, "", "tvx: $D/p.tvx: NEW and PATCH can't be the same file!\n"},
      {"NewIsPatchByLink", Also(WithPatch, Symlink("link", "p.tvx")),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/link"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/link: NEW and PATCH can't be the same file!\n"},

      // apply: only regular files, every refusal with its reason.
      {"OldADevice", WithPatch, {"apply", "$D/p.tvx", "/dev/zero", "$D/out"},
       TOOL_EXIT_FAILED, "", "tvx: /dev/zero: Can't open OLD file! (not a regular file)\n"},
      {"OldAPipe", Also(WithPatch, Fifo("pipe")),
       {"apply", "$D/p.tvx", "$D/pipe", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/pipe: Can't open OLD file! (not a regular file)\n"},
      {"OldADirectory", Also(WithPatch, Directory("dir")),
       {"apply", "$D/p.tvx", "$D/dir", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/dir: Can't open OLD file! (Is a directory)\n"},
      {"OldMissing", WithPatch, {"apply", "$D/p.tvx", "$D/none", "$D/out"}, TOOL_EXIT_FAILED,
       "", "tvx: $D/none: Can't open OLD file! (No such file or directory)\n"},
      {"OldOnAnUnmappedDrive", WithPatch,
       {"apply", "$D/p.tvx", "Y:\\OLD.DLL", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: Y:\\OLD.DLL: Can't open OLD file! (no such drive: its "
       "OS2_DRIVE_ variable is not set)\n",
       {}, nullptr, {"-u", "OS2_DRIVE_Y"}},
      {"OldWrong", Also(WithPatch, Also(File("out", "other"), File("other.dll", "another revision"))),
       {"apply", "-f", "$D/p.tvx", "$D/other.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/other.dll: Incorrect OLD file!\n"},
      // OLD is the NEW the patch builds: a patch made the wrong way round.
      {"OldIsTheNewOfASwappedPatch", Also(WithPatch, File("out", "other")),
       {"apply", "-f", "$D/p.tvx", "$D/new.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/new.dll: Incorrect OLD file! (OLD and NEW swapped: the patch builds this "
       "file (CRC-32 $NEWCRC) from another revision (CRC-32 $OLDCRC))\n"},
      {"PatchMissing", nullptr, {"apply", "$D/none", "$D/old.dll", "$D/out"},
       TOOL_EXIT_FAILED, "", "tvx: $D/none: Can't open TVX file! (No such file or directory)\n"},
      {"PatchADirectory", Directory("dir"),
       {"apply", "$D/dir", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/dir: Can't open TVX file! (Is a directory)\n"},
      {"PatchNotAPatch", nullptr,
       {"apply", "$D/old.dll", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/old.dll: Invalid TVX file!\n"},
      {"PatchOfAnotherVersion", EditedPatch(OtherVersion),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/p.tvx: TVX file version mismatch!\n"},
      {"WrongPassword",
       [](const Workspace& w) { w.MakePatch("p.tvx", {"--password", "pw"}); },
       {"apply", "--password", "px", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/p.tvx: Wrong password!\n"},
      {"NewADirectory", Also(WithPatch, Directory("dir")),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/dir"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/dir: Can't create NEW file! (Is a directory)\n"},
      {"NewADirectoryWithNewsChecksum",
       Also(EmptyNewPatch, Directory("dir")),
       {"apply", "$D/e.tvx", "$D/old.dll", "$D/dir"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/dir: Can't create NEW file! (Is a directory)\n"},
      {"NewReadOnly", Also(WithPatch, Also(File("out", "x"), Mode("out", 0444))),
       {"apply", "-f", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/out: Can't create NEW file! (Permission denied)\n"},
      {"NewInAMissingFolder", WithPatch,
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/none/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/none/out: Can't create NEW file! (No such file or "
       "directory)\n"},
      {"NewCannotBeWritten", Also(WithPatch, File("out", "other")),
       {"apply", "-f", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/out: Can't create NEW file! (Permission denied)\n", {},
       nullptr, {kFault, "MENDRO_FAULT_OPEN=*.tvx-*"}},
      // A disk that fills while NEW is written says so, beside the
      // engine's text, and the earlier file stays.
      {"NewFindsTheDiskFull", Also(WithPatch, File("out", "other")),
       {"apply", "-f", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/out: General failure: NEW file corrupted! (No space left on device)\n", {},
       nullptr,
       {kFault, "MENDRO_FAULT_FULL=*.tvx-*", "MENDRO_FAULT_FULL_AFTER=100"}},
      // A patch whose reads fail (the tool's own memory at address 0 reads
      // with EIO) gives the read error after the engine's text.
      {"PatchReadFails", WithPatch,
       {"apply", "/proc/self/mem", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: /proc/self/mem: Invalid TVX file! (Input/output error)\n"},
      {"InfoPatchReadFails", nullptr, {"info", "/proc/self/mem"}, TOOL_EXIT_FAILED, "",
       "tvx: /proc/self/mem: Invalid TVX file! (Input/output error)\n"},
      {"InfoJsonPatchReadFails", nullptr, {"info", "--json", "/proc/self/mem"}, TOOL_EXIT_FAILED,
       "", "tvx: /proc/self/mem: Invalid TVX file! (Input/output error)\n"},
      {"NewCannotBePutInPlace", Also(WithPatch, File("out", "other")),
       {"apply", "-f", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/out: Can't create NEW file! (Input/output error)\n", {},
       nullptr,
       {kFault, "MENDRO_FAULT_RENAME=*/out", "MENDRO_FAULT_ERRNO=EIO"}},

      // apply: success means NEW as the patch records it.
      // OLD matched, so a NEW that comes out wrong is the patch's fault.
      {"NewComesOutWrong", Also(EditedPatch(DamageLiteral), File("out", "x")),
       {"apply", "-f", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "", kAny, {},
       ErrorHas("tvx: $D/p.tvx: General failure: NEW file corrupted! (its "
                "blocks make CRC-32 ", ", the patch records $NEWCRC)\n")},
      {"ControlStreamDamaged", EditedPatch(DamageControl),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "", kAny, {},
       ErrorHas("tvx: $D/p.tvx: ", ")\n")},
      {"NewShorterThanRecorded", EditedPatch(ClaimLonger),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/p.tvx: General failure: NEW file corrupted! (NEW has $NEWSIZE "
       "bytes, the patch records 49524)\n"},
      {"AlreadyPatchedButShorterThanRecorded",
       Also(EditedPatch(ClaimLonger), NewAt("out")),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/out: General failure: NEW file corrupted! (it has NEW's "
       "checksum, but NEW has $NEWSIZE bytes, the patch records 49524)\n"},

      {"ApplyKeepsAnExistingNew", Also(WithPatch, File("out", "other")),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/out: exists; give -f/--force to replace it (nothing was "
       "written)\n"},
      {"ApplyVerbose", WithPatch,
       {"apply", "-v", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_OK,
       "$D/out: $NEWSIZE bytes, CRC-32 $NEWCRC, from $D/old.dll and "
       "$D/p.tvx\n",
       "", {"out"}, IsNew("out")},
      {"ApplyProtectedWithoutPassword",
       [](const Workspace& w) { w.MakePatch("p.tvx", {"--password", "pw"}); },
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/p.tvx: this patch is password-protected: give --password\n"},
      {"ApplyControlStreamCut", Also(WithPatch, CutTo("p.tvx", ControlCut)),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "", kAny, {},
       ErrorHas("tvx: $D/p.tvx: Invalid TVX file! (control stream cut: the "
                "patch needs ", ")\n")},
      {"ApplyLiteralDataCut", Also(WithPatch, CutTo("p.tvx", LastByteCut)),
       {"apply", "$D/p.tvx", "$D/old.dll", "$D/out"}, TOOL_EXIT_FAILED, "", kAny, {},
       ErrorHas("tvx: $D/p.tvx: Invalid TVX file! (literal data cut: the "
                "patch needs ", ")\n")},
      {"CheckLiteralDataCut", Also(WithPatch, CutTo("p.tvx", LastByteCut)),
       {"check", "$D/p.tvx", "$D/old.dll"}, TOOL_EXIT_FAILED, "", kAny, {},
       ErrorHas("tvx: $D/p.tvx: Invalid TVX file! (literal data cut: the "
                "patch needs ", ")\n")},
      {"CheckControlStreamCut", Also(WithPatch, CutTo("p.tvx", ControlCut)),
       {"check", "$D/p.tvx", "$D/old.dll"}, TOOL_EXIT_FAILED, "", kAny, {},
       ErrorHas("tvx: $D/p.tvx: Invalid TVX file! (control stream cut: the "
                "patch needs ", ")\n")},
      {"CheckProtectedWithoutPassword",
       [](const Workspace& w) { w.MakePatch("p.tvx", {"--password", "pw"}); },
       {"check", "$D/p.tvx", "$D/old.dll"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/p.tvx: this patch is password-protected: give --password\n"},
      {"CheckQuiet", WithPatch, {"check", "-q", "$D/p.tvx", "$D/old.dll"}, TOOL_EXIT_OK,
       "", ""},
      // The engine's record ends the name at its NUL; info shows all of it.
      {"InfoShowsANulInAName", EditedPatch(NulInOldName), {"info", "$D/p.tvx"},
       TOOL_EXIT_OK, kAny, "", {}, OutputHas("OLD name:        old\\x00dll\n")},
      {"InfoEscapesControlCharacters",
       [](const Workspace& w) {
         // The comment holds ESC and BEL bytes that would set a terminal's title and clear its
         // screen if printed raw. The row expects them spelled out as \x1B and \x07, with the
         // printable bytes between them unchanged.
         w.MakePatch("p.tvx", {"--comment", "\x1b]0;owned\x07\x1b[2J"});
       },
       {"info", "$D/p.tvx"}, TOOL_EXIT_OK, kAny, "", {},
       OutputHas("Comment:         \\x1B]0;owned\\x07\\x1B[2J\n")},

      // check: proves the patch, writes nothing.
      {"Check", WithPatch, {"check", "$D/p.tvx", "$D/old.dll"}, TOOL_EXIT_OK,
       "$D/p.tvx: rebuilds its NEW from $D/old.dll ($NEWSIZE bytes, CRC-32 "
       "$NEWCRC)\n",
       ""},
      {"CheckWhereNewIsInPlace", Also(WithPatch, NewAt("out")),
       {"check", "p.tvx", "old.dll"}, TOOL_EXIT_OK, kAny, "", {}, nullptr, {}, true},
      {"CheckEmptyNew",
       EmptyNewPatch,
       {"check", "$D/e.tvx", "$D/old.dll"}, TOOL_EXIT_OK, kAny, ""},
      {"CheckWithPassword",
       [](const Workspace& w) { w.MakePatch("p.tvx", {"--password", "pw"}); },
       {"check", "--password=pw", "$D/p.tvx", "$D/old.dll"}, TOOL_EXIT_OK, kAny, ""},
      {"CheckWrongPassword",
       [](const Workspace& w) { w.MakePatch("p.tvx", {"--password", "pw"}); },
       {"check", "--password", "px", "$D/p.tvx", "$D/old.dll"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/p.tvx: Wrong password!\n"},
      {"CheckWrongOld", Also(WithPatch, File("other.dll", "another revision")),
       {"check", "$D/p.tvx", "$D/other.dll"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/other.dll: Incorrect OLD file!\n"},
      {"CheckSwapped", WithPatch, {"check", "$D/p.tvx", "$D/new.dll"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/new.dll: Incorrect OLD file! (OLD and NEW swapped: the patch builds this "
       "file (CRC-32 $NEWCRC) from another revision (CRC-32 $OLDCRC))\n"},
      {"CheckOldMissing", WithPatch, {"check", "$D/p.tvx", "$D/none"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/none: Can't open OLD file! (No such file or directory)\n"},
      {"CheckOldADevice", WithPatch, {"check", "$D/p.tvx", "/dev/zero"}, TOOL_EXIT_FAILED, "",
       "tvx: /dev/zero: Can't open OLD file! (not a regular file)\n"},
      {"CheckPatchCutInsideItsVersion",
       Also(WithPatch, CutTo("p.tvx", [](const Workspace&) { return size_t(6); })),
       {"check", "$D/p.tvx", "$D/old.dll"}, TOOL_EXIT_FAILED, "", kAny, {},
       [](const Workspace& w, const Result& r) {
         // rfind(text, 0) looks at position 0 alone, so it gives 0 exactly when the message starts
         // with text. A reason after the engine's words is left open.
         EXPECT_EQ(r.err.rfind("tvx: " + w.Path("p.tvx") + ": Invalid TVX file!", 0),
                   0u)
             << r.err;
       }},
      {"CheckDamagedPatch", EditedPatch(DamageLiteral),
       {"check", "$D/p.tvx", "$D/old.dll"}, TOOL_EXIT_FAILED, "", kAny, {},
       ErrorHas("tvx: $D/p.tvx: General failure: NEW file corrupted! (its "
                "blocks make CRC-32 ", ", the patch records $NEWCRC)\n")},
      {"CheckNewShorterThanRecorded", EditedPatch(ClaimLonger),
       {"check", "$D/p.tvx", "$D/old.dll"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/p.tvx: General failure: NEW file corrupted! (NEW has "
       "$NEWSIZE bytes, the patch records 49524)\n"},

      // info.
      {"Info",
       [](const Workspace& w) {
         w.MakePatch("p.tvx", {"--author", "Quorvant", "--comment=level 2",
                               "--old-name", "LUMNAXIS.DLL", "--new-name",
                               "LUMNAXIS.DLL"});
       },
       {"info", "$D/p.tvx"}, TOOL_EXIT_OK,
       "Patch:           $D/p.tvx\n"
       "Version:         1.50\n"
       "Author:          Quorvant\n"
       "OLD name:        LUMNAXIS.DLL\n"
       "NEW name:        LUMNAXIS.DLL\n"
       "Comment:         level 2\n"
       "OLD CRC-32:      $OLDCRC\n"
       "NEW CRC-32:      $NEWCRC\n"
       "NEW size:        $NEWSIZE\n"
       "NEW write time:  1996-04-20 11:33:20 UTC (830000000)\n"
       "NEW access time: 1996-04-20 11:33:20 UTC (830000000)\n"
       "Block size:      4\n"
       "Block count:     $P.BLOCKS\n"
       "Control length:  $P.CONTROL\n"
       "Data offset:     $P.DATA\n"
       "Literal data:    $P.LITERAL\n"
       "Literal taken:   $P.LITERAL\n"
       "Patch size:      $P.SIZE\n"
       "Password:        no\n"
       "Builder:         Mendro tvx $VERSION\n",
       ""},
      {"InfoJson", WithPatch, {"info", "--json", "$D/p.tvx"}, TOOL_EXIT_OK,
       "{\"patch\": \"$D/p.tvx\", \"version\": \"1.50\", \"author\": \"\", "
       "\"oldName\": \"old.dll\", \"newName\": \"new.dll\", \"comment\": \"\", "
       "\"oldCrc\": \"$OLDCRC\", \"newCrc\": \"$NEWCRC\", \"newSize\": "
       "$NEWSIZE, \"newWriteTime\": 830000000, \"newAccessTime\": 830000000, "
       "\"blockSize\": 4, \"blockCount\": $P.BLOCKS, \"controlLength\": "
       "$P.CONTROL, \"dataOffset\": $P.DATA, \"literalLength\": $P.LITERAL, "
       "\"literalTaken\": $P.LITERAL, \"patchSize\": $P.SIZE, \"password\": "
       "false, \"builder\": \"Mendro tvx $VERSION\"}\n",
       ""},
      {"InfoJsonEscapes",
       [](const Workspace& w) {
         w.MakePatch("p.tvx", {"--comment", "say \"hi\"\\\t\xE9"});
       },
       {"info", "--json", "$D/p.tvx"}, TOOL_EXIT_OK, kAny, "", {},
       OutputHas("\"comment\": \"say \\\"hi\\\"\\\\\\u0009\\u00E9\"")},
      {"InfoProtected",
       [](const Workspace& w) { w.MakePatch("p.tvx", {"--password", "pw"}); },
       {"info", "$D/p.tvx"}, TOOL_EXIT_OK, kAny, "", {},
       OutputHas("Literal taken:   not counted (give --password)\n"
                 "Patch size:      $P.SIZE\n"
                 "Password:        yes\n")},
      {"InfoProtectedWithPassword",
       [](const Workspace& w) { w.MakePatch("p.tvx", {"--password", "pw"}); },
       {"info", "--password", "pw", "$D/p.tvx"}, TOOL_EXIT_OK, kAny, "", {},
       OutputHas("Literal taken:   $P.LITERAL\n")},
      {"InfoWrongPassword",
       [](const Workspace& w) { w.MakePatch("p.tvx", {"--password", "pw"}); },
       {"info", "--password", "px", "$D/p.tvx"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/p.tvx: Wrong password!\n"},
      {"InfoControlStreamCut",
       Also(WithPatch, CutTo("p.tvx",
                             [](const Workspace& w) {
                               TvxHeader h = w.Header("p.tvx");
                               return size_t(TvxControlOffset(h) + 5);
                             })),
       {"info", "$D/p.tvx"}, TOOL_EXIT_FAILED, "", kAny, {},
       [](const Workspace& w, const Result& r) {
         EXPECT_EQ(r.err.rfind("tvx: " + w.Path("p.tvx") +
                                   ": Invalid TVX file! (control stream cut: "
                                   "the patch needs ",
                               0),
                   0u)
             << r.err;
       }},
      {"InfoLiteralDataCut",
       Also(WithPatch, CutTo("p.tvx",
                             [](const Workspace& w) {
                               return w.Read("p.tvx").size() - 1;
                             })),
       {"info", "$D/p.tvx"}, TOOL_EXIT_FAILED, "", kAny, {},
       [](const Workspace& w, const Result& r) {
         TvxHeader h = w.Header("p.tvx");
         uint64_t size = w.Read("p.tvx").size();
         // size is the length after the cut. One byte was taken, so the message must name size + 1
         // as needed and size as present, which pins both numbers where ApplyLiteralDataCut fixes
         // just the wording.
         EXPECT_EQ(r.err, "tvx: " + w.Path("p.tvx") +
                              ": Invalid TVX file! (literal data cut: the "
                              "patch needs " +
                              std::to_string(size + 1) + " bytes, the file has " +
                              std::to_string(size) + ")\n");
         // Shows that some literal bytes are left, so the cut did lie inside the literal data.
         EXPECT_GT(size, h.dataOffset);
       }},
      {"InfoClaimsMoreThanBlocksMake", EditedPatch(ClaimBeyondBlocks),
       {"info", "$D/p.tvx"}, TOOL_EXIT_FAILED, "", kAny, {},
       [](const Workspace& w, const Result& r) {
         EXPECT_EQ(r.err.rfind("tvx: " + w.Path("p.tvx") +
                                   ": Invalid TVX file! (its blocks make at "
                                   "most ",
                               0),
                   0u)
             << r.err;
       }},
      {"InfoOtherVersion", EditedPatch(OtherVersion), {"info", "$D/p.tvx"},
       TOOL_EXIT_FAILED, "", "tvx: $D/p.tvx: TVX file version mismatch! (version 1.49)\n"},
      {"InfoNotAPatch", nullptr, {"info", "$D/old.dll"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/old.dll: Invalid TVX file!\n"},
      {"InfoMissing", nullptr, {"info", "$D/none"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/none: Can't open TVX file! (No such file or directory)\n"},
      {"InfoADirectory", Directory("dir"), {"info", "$D/dir"}, TOOL_EXIT_FAILED, "",
       "tvx: $D/dir: Can't open TVX file! (Is a directory)\n"},
  };
  return cases;
}

// The parameter is an index into Cases(); the test body and the naming function below both look
// the row up by it.
class TvxCli : public testing::TestWithParam<size_t> {};

// Carries out one row: prepare a fresh folder, take a snapshot, run tvx, compare status and
// output, compare the folder with the snapshot, then call the row's own check. The comparisons are
// EXPECTs, so a failing run reports what else is wrong and not just the first difference.
TEST_P(TvxCli, Runs) {
  const CliCase& c = Cases()[GetParam()];
  Workspace w;
  if (c.setup) c.setup(w);
  // An ASSERT in a setup returns from the setup alone; without this line the run would start on
  // half-made files and fail for the wrong reason.
  if (HasFatalFailure()) return;
  // Taken after the setup, so the files that the setup made belong to the state that must be kept.
  const auto before = w.Snapshot();

  Result r = w.Run(c.args, c.env, c.inFolder);

  EXPECT_EQ(r.status, c.status);
  if (c.out != kAny) {
    EXPECT_EQ(r.out, w.Expand(c.out));
  }
  const std::string usage = "usage:";
  // An empty err does not match the six characters of usage: and goes to the exact comparison
  // below, so "" means that nothing may appear on standard error.
  if (c.err.compare(0, usage.size(), usage) == 0) {
    std::string problem = c.err.substr(usage.size());
    // NoCommand has an empty problem: main calls Usage(""), and the output then begins with the
    // usage line itself.
    std::string head = problem.empty() ? "" : "tvx: " + problem + "\n";
    // 10 is the length of "usage: tvx", so the problem line and the start of the usage are
    // compared, and the usage text behind them may change. compare stops at the end of a shorter
    // r.err, which then counts as different.
    EXPECT_EQ(r.err.compare(0, head.size() + 10, head + "usage: tvx"), 0)
        << r.err;
    const std::string tail = "Try 'tvx --help' for more information.\n";
    EXPECT_TRUE(r.err.size() >= tail.size() &&
                r.err.compare(r.err.size() - tail.size(), tail.size(), tail) ==
                    0)
        << r.err;
  } else if (c.err != kAny) {
    EXPECT_EQ(r.err, w.Expand(c.err));
  }

  // Nothing but the named entries changed, appeared or went away.
  auto after = w.Snapshot();
  // A named entry has to exist afterwards, but whether it really changed is not asked here; rows
  // add checks such as IsNew for that.
  for (const auto& name : c.changed)
    EXPECT_TRUE(after.count(name)) << name << " was to be written";
  auto unchanged = [&c](const std::string& name) {
    for (const auto& n : c.changed)
      if (n == name) return false;
    return true;
  };
  // This pass starts from the old state, since an entry that was deleted is missing from after and
  // the pass below would not meet it.
  for (const auto& [name, entry] : before) {
    if (!unchanged(name)) continue;
    auto found = after.find(name);
    EXPECT_TRUE(found != after.end() && found->second == entry)
        << name << " changed";
  }
  // New entries are found from this side alone; a temporary file left behind by a failed run would
  // be reported here.
  for (const auto& [name, entry] : after) {
    if (unchanged(name)) {
      EXPECT_TRUE(before.count(name)) << name << " appeared";
    }
  }

  if (c.check) c.check(w, r);
}

// Range leaves out its upper end, so the indices run from 0 to Cases().size() - 1, and a row added
// to the table becomes a test without a change here.
INSTANTIATE_TEST_SUITE_P(Table, TvxCli,
                         testing::Range(size_t(0), Cases().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           // The row's name becomes part of the test's name, so it has to be
                           // unique in the table and made of letters, digits and underscores.
                           return std::string(Cases()[info.param].name);
                         });

// The help lists an option that means the same for every command once,
// under the commands that take it.
TEST(TvxHelp, ListsEachSharedOptionOnce) {
  Workspace w;
  const std::string help = w.Run({"--help"}).out;
  // The two leading blanks tie the match to a listed option, so a mention such as [--json] in a
  // usage line does not count.
  for (const char* option : {"  -f, --force", "  -q, --quiet", "  -v, --verbose",
                             "  -h, --help", "  -V, --version", "  --json"}) {
    SCOPED_TRACE(option);
    size_t count = 0;
    // ++at moves past the start of a match, without which find would return the same place for
    // ever.
    for (size_t at = 0; (at = help.find(option, at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(1u, count) << help;
  }
}

// info --json read back by a JSON parser (python3's json module, strict
// UTF-8): a non-ASCII author and a path through a folder named é come back
// as they were given, a byte of no UTF-8 sequence as the character of its
// value, a C1 control as itself.
TEST(TvxInfoJson, ParsesBackToTheStringsGiven) {
  // Without a python3 that this user may execute, the test is skipped and not failed.
  if (std::string(PYTHON3_PROGRAM).empty() || access(PYTHON3_PROGRAM, X_OK) != 0)
    GTEST_SKIP() << "python3 is not installed, or not for this user: '" PYTHON3_PROGRAM "'";
  Workspace w;
  // C3 A9 is the UTF-8 form of é. The folder's name is part of the patch path and so of the patch
  // field in the JSON.
  const std::string folder = w.Path("\xC3\xA9");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
  const std::string patch = folder + "/p.tvx";
  // E9 by itself is no UTF-8, and C2 85 is the C1 control U+0085, so the comment puts a stray byte
  // beside a valid sequence that must not be taken apart.
  Result made = w.Run({"diff", "--author", "Zo\xC3\xAB", "--comment", "\xE9 \xC2\x85",
                       "$D/old.dll", "$D/new.dll", patch});
  ASSERT_EQ(TOOL_EXIT_OK, made.status) << made.err;
  Result info = w.Run({"info", "--json", patch});
  ASSERT_EQ(TOOL_EXIT_OK, info.status) << info.err;
  w.Write("info.json", info.out);
  // Each field of the parsed object as UTF-8, one a line.
  const std::string script =
      "import json, sys\n"
      "d = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))\n"
      "for k in ('author', 'patch', 'comment'):\n"
      "    sys.stdout.buffer.write(d[k].encode('utf-8') + b'\\n')\n";
  // The script decodes with strict UTF-8, which raises an error on a bad byte; the script then
  // ends with a status other than 0 and the ASSERT below stops the test.
  w.Write("read.py", script);
  const std::string out = w.Path("parsed");
  const int raw = std::system((Quoted(PYTHON3_PROGRAM) + " " + Quoted(w.Path("read.py")) + " " +
                               Quoted(w.Path("info.json")) + " >" + Quoted(out))
                                  .c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << info.out;
  // Author and path return byte for byte. In the comment the lone E9 has become the character
  // U+00E9 and so returns as C3 A9, while C2 85 returns unchanged. The line breaks are those the
  // script adds behind each field.
  EXPECT_EQ("Zo\xC3\xAB\n" + patch + "\n\xC3\xA9 \xC2\x85\n", Slurp(out)) << info.out;
}

// Without --block-size, and with --block-size auto, diff chooses the size
// (here larger than 4: two edits in 50,000 bytes); a number forces it.
TEST(TvxDiff, BlockSizeIsChosenUnlessGiven) {
  Workspace w;
  const std::string old = w.Path("old.dll"), neu = w.Path("new.dll");
  ASSERT_EQ(w.Run({"diff", old, neu, w.Path("default.tvx")}).status,
            TOOL_EXIT_OK);
  ASSERT_EQ(
      w.Run({"diff", "--block-size=auto", old, neu, w.Path("auto.tvx")}).status,
      TOOL_EXIT_OK);
  ASSERT_EQ(
      w.Run({"diff", "--block-size", "4", old, neu, w.Path("four.tvx")}).status,
      TOOL_EXIT_OK);
  // Equal byte for byte, header included: neither run gives --time, so both record the
  // modification time of the same unchanged new.dll.
  EXPECT_EQ(w.Read("default.tvx"), w.Read("auto.tvx"));
  // At 4 bytes a block the 49520 bytes of NEW need at least 12380 blocks; a larger size covers the
  // long equal runs with fewer, and the patch has to come out smaller.
  EXPECT_LT(w.Read("auto.tvx").size(), w.Read("four.tvx").size());
  EXPECT_EQ(w.Header("four.tvx").blockSize, 4);
  EXPECT_NE(w.Header("auto.tvx").blockSize, 4);
  for (const char* patch : {"auto.tvx", "four.tvx"}) {
    // apply must start without out. In the second round out already holds NEW, and apply would
    // answer that it was already patched, with the same exit status 0, so four.tvx would not be
    // tried at all. In the first round there is nothing to remove and the failure is ignored.
    std::remove(w.Path("out").c_str());
    ASSERT_EQ(w.Run({"apply", w.Path(patch), old, w.Path("out")}).status,
              TOOL_EXIT_OK);
    EXPECT_EQ(w.Read("out"), w.newBytes()) << patch;
  }
}

// What tvx writes to standard error when that is a terminal (a
// pseudo-terminal here), its standard output discarded.
std::string StderrOnATerminal(const std::vector<std::string>& args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // grantpt and unlockpt have to succeed before the other end can be opened. The empty text
  // returned on failure makes the cases that look for a progress line fail.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
  // ptsname returns a buffer that a later call may overwrite, so the name is copied.
  const std::string slave = ptsname(master);
  const pid_t pid = fork();
  // The child gives the terminal to standard error and /dev/null to standard output, then becomes
  // tvx, so what is read from the terminal is standard error alone.
  if (pid == 0) {
    const int tty = open(slave.c_str(), O_RDWR | O_NOCTTY);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(tty, 2);
    // The pointers lead into the strings of args, which stay alive until execv replaces the
    // process. The list starts with the program's name and must end with a null pointer.
    std::vector<char*> argv = {const_cast<char*>(TVX_TOOL_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TVX_TOOL_PATH, argv.data());
    // Reached only if execv failed. _exit leaves without running the exit handlers or flushing the
    // buffers copied from the test program.
    _exit(127);
  }
  // Read until the last holder of the terminal's other end is gone (EIO).
  std::string text;
  char buffer[4096];
  // Reading comes before waitpid because a terminal holds a limited amount: a child that filled it
  // would block in its write while the parent waited for it to end. The loop stops on 0 or on an
  // error.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
    text.append(buffer, size_t(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return text;
}

// diff and apply of a NEW of 32 MiB show a progress line on a terminal
// (the terminal turns its line ends into CR LF), from 0% to 100%; -q, or a
// smaller NEW, shows none.
TEST(TvxProgress, ALineOnATerminalForALargeNew) {
  Workspace w;
  const off_t large = off_t(32) << 20;
  w.Write("big.old", w.oldBytes());
  w.Write("big.new", w.newBytes());
  // truncate lengthens the two small files with zeros, so they keep their real differences in the
  // first 50,000 bytes and are equal from there on.
  ASSERT_EQ(truncate(w.Path("big.old").c_str(), large), 0);
  ASSERT_EQ(truncate(w.Path("big.new").c_str(), large), 0);
  w.MakePatch("small.tvx");
  const std::string big = w.Path("big.new"), out = w.Path("out");
  // The order of the rows counts: the first makes big.tvx, which the second applies, and the third
  // writes it again and so needs -f. The fourth leaves the small NEW in out, which the last line
  // of the test compares.
  const struct {
    std::vector<std::string> args;
    std::string line;  // the progress line's name, or "" for none
  } cases[] = {
      {{"diff", w.Path("big.old"), big, w.Path("big.tvx")}, big},
      {{"apply", "-f", w.Path("big.tvx"), w.Path("big.old"), out}, out},
      {{"diff", "-q", "-f", w.Path("big.old"), big, w.Path("big.tvx")}, ""},
      {{"apply", "-f", w.Path("small.tvx"), w.Path("old.dll"), out}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const std::string err = StderrOnATerminal(c.args);
    if (c.line.empty()) {
      EXPECT_EQ(err, "");
    } else {
      // The percentages shown, in turn.
      const std::string head = "\rtvx: " + c.line + ": ";
      // A progress line starts with a carriage return and is drawn over the one before, so the
      // text holds the stages one after another. atoi reads each number and stops at the % sign.
      std::vector<int> shown;
      for (size_t at = err.find(head); at != std::string::npos;
           at = err.find(head, at + 1))
        shown.push_back(std::atoi(err.c_str() + at + head.size()));
      // ASSERT and not EXPECT, since front() and back() need at least one element.
      ASSERT_FALSE(shown.empty()) << err;
      EXPECT_EQ(shown.front(), 0) << err;
      EXPECT_EQ(shown.back(), 100) << err;
      EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << err;
      // A value between the ends shows that the line moved with the work and did not jump from 0
      // to 100.
      EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                              [](int p) { return p > 0 && p < 100; }))
          << err;
      // The finished line ends in a line break, so whatever is printed next starts on a line of
      // its own.
      EXPECT_NE(err.find(head + "100%\r\n"), std::string::npos) << err;
    }
  }
  EXPECT_EQ(w.Read("out"), w.newBytes());
}

// Jumps reach OLD's first 16 MiB: a larger OLD gets a warning on standard
// error, and still its patch and exit status 0; an OLD of exactly 16 MiB
// gets none.
TEST(TvxDiff, WarnsWhenOldPassesTheReachOfJumps) {
  Workspace w;
  // 16777216 and 16777217 bytes: the last size without a warning and the first with one.
  for (off_t size : {off_t(1) << 24, (off_t(1) << 24) + 1}) {
    // Written anew in each round, then lengthened with zeros. The first 50,000 bytes stay those of
    // old.dll, so new.dll still lines up with the part that jumps reach.
    w.Write("big.dll", w.oldBytes());
    ASSERT_EQ(truncate(w.Path("big.dll").c_str(), size), 0);
    // diff refuses an existing PATCH without -f, so the one from the round before has to go.
    std::remove(w.Path("p.tvx").c_str());
    Result r = w.Run(
        {"diff", w.Path("big.dll"), w.Path("new.dll"), w.Path("p.tvx")});
    ASSERT_EQ(r.status, TOOL_EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "");
    if (size == off_t(1) << 24) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, "tvx: warning: " + w.Path("big.dll") +
                           " is larger than 16 MiB; jumps reach only its first "
                           "16 MiB, so after a deletion beyond that NEW cannot "
                           "line up with OLD again and the patch may be "
                           "large\n");
    }
    // Without this the second round would meet a finished NEW and end as already patched, without
    // using the new patch.
    std::remove(w.Path("out").c_str());
    ASSERT_EQ(
        w.Run({"apply", w.Path("p.tvx"), w.Path("big.dll"), w.Path("out")})
            .status,
        TOOL_EXIT_OK);
    EXPECT_EQ(w.Read("out"), w.newBytes());
  }
}


// A run ended by SIGINT, SIGTERM or SIGHUP right before its output is put
// in place leaves its folder as it was: no temporary file, no output. A
// signal the run was started ignoring (nohup) stays ignored: the run goes
// on and makes its output.
TEST(TvxSignals, EndedRunLeavesNothingAndIgnoredSignalStaysIgnored) {
  const struct {
    int sig;
    bool ignored;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false},
               {SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) +
                 (c.ignored ? ", ignored" : ""));
    Workspace w;
    // Made with the same block size and time as the diff below, so the two patches must be equal
    // byte for byte. It is there before the snapshot and so belongs to the starting state.
    w.MakePatch("made.tvx");
    const auto before = w.Snapshot();
    // The path leads out of the folder into root_, where Snapshot does not see the pipe.
    const std::string gate = w.Path("../gate");
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const std::string pause = "MENDRO_FAULT_PAUSE=" + w.Path("p.tvx");
    const std::string fifo = "MENDRO_FAULT_PAUSE_FIFO=" + gate;
    const std::string time = std::to_string(kTime);
    const std::string oldPath = w.Path("old.dll"), newPath = w.Path("new.dll"),
                      patch = w.Path("p.tvx");

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // An ignored signal stays ignored across exec, while a handler would be reset, so this does
      // what nohup does for SIGHUP.
      if (c.ignored) std::signal(c.sig, SIG_IGN);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      // env replaces itself with tvx and does not start it as a child, so pid is the process of
      // the tool and the signal below reaches it. The two MENDRO_FAULT_PAUSE variables name the
      // output to pause at and the pipe to wait on.
      execl("/usr/bin/env", "env", kFault.c_str(), pause.c_str(), fifo.c_str(),
            TVX_TOOL_PATH, "diff", "--block-size", "4", "--time", time.c_str(),
            oldPath.c_str(), newPath.c_str(), patch.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // The run opens the gate right before it renames its output into
    // place, and waits there until the gate is closed.
    int status = 0;
    int held = -1;
    // Opening a pipe for writing with O_NONBLOCK fails as long as nobody has it open for reading,
    // so success means that the run has reached the gate. waitpid with WNOHANG gives 0 while the
    // child lives; if it ends early, the loop stops with held at -1 and does not wait for ever.
    while ((held = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           waitpid(pid, &status, WNOHANG) == 0)
      usleep(10000);
    ASSERT_GE(held, 0) << "the run never came to put its output in place";
    // The signal is sent while the run still waits at the gate, and the close after it lets the
    // run go on. In the other order the rename could be done before the signal came.
    kill(pid, c.sig);
    close(held);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == TOOL_EXIT_OK) << status;
      EXPECT_EQ(w.Read("p.tvx"), w.Read("made.tvx"));
      auto after = w.Snapshot();
      // p.tvx is the one entry allowed to be new; with it taken out, a temporary file left behind
      // would make the maps differ.
      after.erase("p.tvx");
      EXPECT_EQ(after, before);
    } else {
      // The process must end by the signal itself and not by an exit status, so whatever started
      // it can tell that it was interrupted.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
      EXPECT_EQ(w.Snapshot(), before);
    }
  }
}

}  // namespace
