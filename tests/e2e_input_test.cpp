// The shipped mendro against what a user or the system can hand it before
// the update starts: odd bytes typed at either prompt, paths that do not
// name a real installation, a console whose input cannot be read or whose
// output goes nowhere, a directory whose name differs from the
// installation's only in case, and an installation directory that is a
// file system of its own. One table; each row runs mendro on a fresh drive
// C: holding the installed revision in C:\LUMENAR, and compares the whole
// console transcript and the whole drive or log.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/product/messages.h"
#include "tests/product/sample_product.h"
#include "tests/support/process.h"
#include "update/exit_status.h"

namespace fs = std::filesystem;

namespace {


const std::string kNote = MSG_NOTE_NOT_LOADED;
const std::string kAskPath = MSG_ASK_PATH;
const std::string kPrompt = MSG_APPLY_PROMPT;
const std::string kNotFound = MSG_INSTALL_NOT_FOUND;
const std::string kNoSpace = MSG_NO_ROOM_FOR_UPDATE;
const std::string kAborted = MSG_ABORTED;

// How the console is set up for the run.
enum class Console {
  kTyped,           // input: the row's bytes; output: captured
  kInputClosed,     // descriptor 0 closed
  kInputDirectory,  // descriptor 0 reads a directory
  kInputWriteOnly,  // descriptor 0 open only for writing, as nohup leaves it
  kOutputGone,      // descriptor 1 a pipe whose reader has gone (mendro | head)
  kOutputFull,      // descriptor 1 a device that is always full
  kOutputClosed,    // descriptor 1 closed
};

enum class Outcome {
  kNotFound,  // "Could not find", exit 1
  kNoSpace,   // "not enough disk space", exit 1
  kDeclined,  // one prompt or more, "Aborted", exit 0
  kUpdated,   // the whole update, exit 0
};

struct InputCase {
  const char* name;
  bool unattended;       // "/U"
  const char* libpath;   // LIBPATH; "" leaves the module unfound: the prompt
  Console console;
  std::string input;     // "%ROOT%" stands for the drive's host directory
  const char* shown;     // the installation directory as displayed
  Outcome outcome;
  int prompts;           // confirmation prompts shown
  // Changes to the drive before the run (the installed revision is in
  // LUMENAR already).
  void (*lay)(const std::string& drive);
  std::map<std::string, std::string> env = {};  // added to the run's environment
  bool inDriveRoot = false;  // mendro started in the drive root
};

void Plain(const std::string&) {}

void CopyInstalled(const std::string& dir, bool withCore) {
  if (withCore) WriteProduct(dir);
  else WriteProduct(dir, FIRST_LEVEL, {"LUMNCORE.DLL"});
}

// Directories whose names hold a control character, with the product.
void TabInName(const std::string& drive) {
  CopyInstalled(drive + "/LUMEN\tAR", true);
}
void DeleteInName(const std::string& drive) {
  CopyInstalled(drive + "/LUMEN\x7f" "AR", true);
}

// Beside the installation, a host file whose name holds a backslash, as a
// host path joined with "\\LUMNCORE.DLL" would name it.
void BackslashNamedModule(const std::string& drive) {
  fs::copy_file(LevelFilePath("LUMNCORE.DLL", FIRST_LEVEL), drive + "/LUMENAR\\LUMNCORE.DLL");
}

void EmptyDirectory(const std::string& drive) { fs::create_directories(drive + "/OTHER"); }
void ModuleNamedDirectory(const std::string& drive) {
  fs::create_directories(drive + "/OTHER/LUMNCORE.DLL");
}

void CoreModuleInRoot(const std::string& drive) {
  fs::copy_file(LevelFilePath("LUMNCORE.DLL", FIRST_LEVEL), drive + "/LUMNCORE.DLL");
}

// The installation in "lumenar", and beside it "LUMENAR", another copy of
// the installed revision without the common module.
void CaseTwin(const std::string& drive) {
  fs::rename(drive + "/LUMENAR", drive + "/lumenar");
  CopyInstalled(drive + "/LUMENAR", false);
}

// Every file and directory under `root` with its content, by relative path.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = e.path().string().substr(root.size());
    tree[rel] = e.is_directory() ? "<dir>" : ReadHostFile(e.path().string());
  }
  return tree;
}

// The entries of `tree` outside the directory `dir` (relative, as in the
// tree).
std::map<std::string, std::string> Outside(std::map<std::string, std::string> tree,
                                           const std::string& dir) {
  for (auto it = tree.begin(); it != tree.end();) {
    if (it->first == dir || it->first.compare(0, dir.size() + 1, dir + "/") == 0)
      it = tree.erase(it);
    else
      ++it;
  }
  return tree;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class InputTest : public ::testing::TestWithParam<InputCase> {
 protected:
  // A fresh drive laid out for the row.
  std::string NewDrive(const std::string& name) {
    std::string drive = tmp_.path() + "/" + name;
    CopyInstalled(drive + "/LUMENAR", true);
    GetParam().lay(drive);
    return drive;
  }

  // Runs mendro on `drive` with the row's arguments and environment and the
  // console `console`.
  ProcessResult Run(const std::string& drive, Console console, const std::string& input,
                    bool unattended) {
    const InputCase& c = GetParam();
    std::map<std::string, std::string> env = c.env;
    env["OS2_DRIVE_C"] = drive;
    env["LIBPATH"] = c.libpath;
    std::vector<std::string> args;
    if (unattended) args.push_back("/U");
    int pipeEnds[2] = {-1, -1};
    if (console == Console::kOutputGone) {
      EXPECT_EQ(pipe(pipeEnds), 0);
      close(pipeEnds[0]);  // nobody reads
    }
    std::string cwd = c.inDriveRoot ? drive : "";
    ProcessResult r = RunProcess(MENDRO, args, env, Replace(input, "%ROOT%", drive), [&] {
      // A prompt repeating without end would fill the disk: stop it.
      struct rlimit limit = {16 << 20, 16 << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      switch (console) {
        case Console::kTyped:
          break;
        case Console::kInputClosed:
          close(0);
          break;
        case Console::kInputDirectory:
          dup2(open("/", O_RDONLY | O_DIRECTORY), 0);
          break;
        case Console::kInputWriteOnly:
          dup2(open("/dev/null", O_WRONLY), 0);
          break;
        case Console::kOutputGone:
          dup2(pipeEnds[1], 1);
          break;
        case Console::kOutputFull:
          dup2(open("/dev/full", O_WRONLY), 1);
          break;
        case Console::kOutputClosed:
          close(1);
          break;
      }
    });
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    return r;
  }

  TempDir tmp_;
};

bool OutputCaptured(Console c) {
  return c != Console::kOutputGone && c != Console::kOutputFull && c != Console::kOutputClosed;
}

TEST_P(InputTest, EndsAsTheTableSays) {
  const InputCase& c = GetParam();
  std::string drive = NewDrive("c");
  std::map<std::string, std::string> before = Snapshot(drive);
  ProcessResult r = Run(drive, c.console, c.input, c.unattended);

  std::string head = BannerText();
  if (*c.libpath == '\0') head += kNote + kAskPath + "\n";
  std::string dialogue;
  if (c.outcome == Outcome::kDeclined || c.outcome == Outcome::kUpdated) {
    dialogue = DisplayText(c.shown);
    if (c.prompts > 0) {
      for (int i = 0; i < c.prompts; ++i) dialogue += kPrompt;
      dialogue += MSG_AFTER_ANSWER;
    }
  }

  switch (c.outcome) {
    case Outcome::kNotFound:
    case Outcome::kNoSpace:
    case Outcome::kDeclined: {
      std::string end = c.outcome == Outcome::kNotFound  ? kNotFound
                        : c.outcome == Outcome::kNoSpace ? kNoSpace
                                                         : kAborted;
      EXPECT_EQ(r.output, head + dialogue + end);
      EXPECT_EQ(r.exitStatus, c.outcome == Outcome::kDeclined ? EXIT_DONE : EXIT_FAILED);
      // Nothing created, changed or deleted anywhere on the drive.
      EXPECT_TRUE(Snapshot(drive) == before);
      break;
    }
    case Outcome::kUpdated: {
      // The same update as an unattended run on an ordinary console shows.
      std::string other = NewDrive("reference");
      ProcessResult ref = Run(other, Console::kTyped, "", true);
      ASSERT_EQ(ref.exitStatus, EXIT_DONE) << ref.output;
      std::string refHead = BannerText() + DisplayText(c.shown);
      ASSERT_EQ(ref.output.substr(0, refHead.size()), refHead);
      std::string phases = ref.output.substr(refHead.size());
      EXPECT_EQ(r.exitStatus, EXIT_DONE);
      if (OutputCaptured(c.console)) {
        EXPECT_EQ(r.output, head + dialogue + phases);
      }
      std::string install = drive + "/" + std::string(c.shown).substr(3);
      std::string refInstall = other + "/" + std::string(c.shown).substr(3);
      EXPECT_EQ(MaskTimestamps(ReadHostFile(install + "/Mendro.Log")),
                MaskTimestamps(ReadHostFile(refInstall + "/Mendro.Log")));
      for (const std::string& name : ProductNames())
        EXPECT_TRUE(ReadHostFile(install + "/" + name) == ProductBytes(name, kNewLevel))
            << name;
      // Nothing outside the installation directory changed.
      EXPECT_TRUE(Outside(Snapshot(drive), install.substr(drive.size())) ==
                  Outside(before, install.substr(drive.size())));
      break;
    }
  }
}

const std::map<std::string, std::string> kNone;

std::map<std::string, std::string> StatvfsFree(const char* where, const char* bytes) {
  return {{"LD_PRELOAD", FAULTLIB},
          {"MENDRO_FAULT_STATVFS", where},
          {"MENDRO_FAULT_STATVFS_FREE", bytes}};
}

const char* const kFound = "C:\\LUMENAR";  // LIBPATH that finds the module
const char* const kAsk = "";               // LIBPATH that does not

INSTANTIATE_TEST_SUITE_P(
    SectionA, InputTest,
    ::testing::Values(
        // One path for every use: a NUL or another control character in
        // the typed path is "not found" (a NUL once made the backup
        // directory the installation itself).
        InputCase{"NulInTypedPath", true, kAsk, Console::kTyped,
                  std::string("C:\\LUMENAR\0\n", 12), "", Outcome::kNotFound, 0, Plain},
        InputCase{"TabInTypedPath", true, kAsk, Console::kTyped, "C:\\LUMEN\tAR\n", "",
                  Outcome::kNotFound, 0, TabInName},
        InputCase{"DeleteInTypedPath", true, kAsk, Console::kTyped, "C:\\LUMEN\x7f" "AR\n", "",
                  Outcome::kNotFound, 0, DeleteInName},
        // CR LF at either prompt reads as LF; a carriage return alone
        // still declines.
        InputCase{"CrLfAtThePathPrompt", false, kAsk, Console::kTyped, "C:\\LUMENAR\r\nn\r\n",
                  "C:\\LUMENAR", Outcome::kDeclined, 1, Plain},
        InputCase{"CrLfAtTheConfirmation", false, kFound, Console::kTyped, "\r\ny\r\n",
                  "C:\\LUMENAR", Outcome::kUpdated, 2, Plain},
        InputCase{"XCrLfThenNo", false, kFound, Console::kTyped, "x\r\nn\r\n", "C:\\LUMENAR",
                  Outcome::kDeclined, 3, Plain},
        InputCase{"CarriageReturnAlone", false, kFound, Console::kTyped, "\ry", "C:\\LUMENAR",
                  Outcome::kDeclined, 1, Plain},
        // Only a real installation: a drive path on a mapped drive naming a
        // directory that holds LUMNCORE.DLL.
        InputCase{"HostPath", true, kAsk, Console::kTyped, "%ROOT%/LUMENAR\n", "",
                  Outcome::kNotFound, 0, BackslashNamedModule},
        InputCase{"RelativeHostPath", true, kAsk, Console::kTyped, "LUMENAR\n", "",
                  Outcome::kNotFound, 0, BackslashNamedModule, kNone, true},
        InputCase{"DriveRelativePath", true, kAsk, Console::kTyped, "C:LUMENAR\n", "",
                  Outcome::kNotFound, 0, Plain},
        InputCase{"ForwardSlashes", true, kAsk, Console::kTyped, "C:/LUMENAR\n", "",
                  Outcome::kNotFound, 0, Plain},
        InputCase{"UnmappedDrive", true, kAsk, Console::kTyped, "Q:\\LUMENAR\n", "",
                  Outcome::kNotFound, 0, Plain},
        InputCase{"DirectoryWithoutTheProduct", true, kAsk, Console::kTyped, "C:\\OTHER\n", "",
                  Outcome::kNotFound, 0, EmptyDirectory},
        InputCase{"DirectoryNamedLikeTheModule", true, kAsk, Console::kTyped, "C:\\OTHER\n",
                  "", Outcome::kNotFound, 0, ModuleNamedDirectory},
        InputCase{"DriveRootWithoutTheProduct", true, kAsk, Console::kTyped, "C:\\\n", "",
                  Outcome::kNotFound, 0, Plain},
        InputCase{"TheModuleFileItself", true, kAsk, Console::kTyped,
                  "C:\\LUMENAR\\LUMNCORE.DLL\n", "", Outcome::kNotFound, 0, Plain},
        InputCase{"LowerCaseDirectory", false, kAsk, Console::kTyped, "c:\\lumenar\nn",
                  "c:\\lumenar", Outcome::kDeclined, 1, Plain},
        InputCase{"DriveRootHoldingTheModule", false, kAsk, Console::kTyped, "C:\nn", "C:",
                  Outcome::kDeclined, 1, CoreModuleInRoot},
        // Standard input that cannot be read is the end of input: one
        // prompt, then "Aborted".
        InputCase{"InputClosed", false, kFound, Console::kInputClosed, "", "C:\\LUMENAR",
                  Outcome::kDeclined, 1, Plain},
        InputCase{"InputIsADirectory", false, kFound, Console::kInputDirectory, "",
                  "C:\\LUMENAR", Outcome::kDeclined, 1, Plain},
        InputCase{"InputOpenOnlyForWriting", false, kFound, Console::kInputWriteOnly, "",
                  "C:\\LUMENAR", Outcome::kDeclined, 1, Plain},
        InputCase{"InputClosedAtThePathPrompt", false, kAsk, Console::kInputClosed, "", "",
                  Outcome::kNotFound, 0, Plain},
        // A console that goes away never stops the run.
        InputCase{"OutputReaderGone", true, kFound, Console::kOutputGone, "", "C:\\LUMENAR",
                  Outcome::kUpdated, 0, Plain},
        InputCase{"OutputFull", true, kFound, Console::kOutputFull, "", "C:\\LUMENAR",
                  Outcome::kUpdated, 0, Plain},
        InputCase{"OutputClosed", true, kFound, Console::kOutputClosed, "", "C:\\LUMENAR",
                  Outcome::kUpdated, 0, Plain},
        // The directory updated is the one where LUMNCORE.DLL was found.
        InputCase{"DirectoryNamedLikeAnotherButForCase", true, "C:\\lumenar", Console::kTyped,
                  "", "C:\\lumenar", Outcome::kUpdated, 0, CaseTwin},
        // Free space is measured on the file system of the installation
        // directory, not on the drive root's.
        InputCase{"InstallationDirectoryFull", true, kFound, Console::kTyped, "", "",
                  Outcome::kNoSpace, 0, Plain, StatvfsFree("*/LUMENAR", "5242880")},
        InputCase{"OnlyTheDriveRootFull", false, kFound, Console::kTyped, "n", "C:\\LUMENAR",
                  Outcome::kDeclined, 1, Plain, StatvfsFree("*/c", "5242880")}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; });

}  // namespace
