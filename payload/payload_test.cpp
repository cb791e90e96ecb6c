// The payload's sources: the command scripts (both revisions) and the
// resource description that binds the update's resources into mendro.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "product/patch_ids.h"
#include "product/payload_rows.h"
#include "tests/product/file_rows.h"
#include "tests/product/sample_product.h"
#include "tests/support/process.h"
#include "tools/exit_status.h"
#include "tvx/crc32.h"
#include "tvx/testing/patch_encoder.h"

namespace {

const std::string kSource = PAYLOAD_SOURCE_DIR;
const std::string kRegina = REGINA_PROGRAM;
const std::string kRcbind = RCBIND_PATH;
const std::string kProbe = PROBE_PATH;
const std::string kCheck = CHECK_PAYLOAD_PATH;
const std::string kBindUnjudged = BIND_UNJUDGED_PATH;
const std::string kBuildPayload = PAYLOAD_DIR;

// Regina tokenises the whole program without running it: every syntax
// error shows, no statement is carried out.
ProcessResult CheckRexx(const std::string& path, const TempDir& scratch) {
  return RunProcess(kRegina, {"-c", path, scratch.path() + "/tokens"}, {}, "");
}

// Where text breaks the OS/2 text form: "" when every line, the last one
// included, ends in CR LF and no CR stands alone.
std::string LineEndFault(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      return "bare LF at byte " + std::to_string(i);
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
      return "bare CR at byte " + std::to_string(i);
  }
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
    return "the last line has no CR LF";
  return "";
}

TEST(PayloadScriptsTest, EveryScriptIsOs2RexxThatReginaAccepts) {
  TempDir scratch;
  ASSERT_FALSE(kRegina.empty()) << "Regina REXX (regina-rexx) is needed";
  for (const char* folder : {"/scripts/", "/scripts-installed/"}) {
    for (const ScriptRow& script : kScriptRows) {
    const std::string name = script.name;
      const std::string path = kSource + folder + name;
      SCOPED_TRACE(path);
      const std::string text = ReadHostFile(path);
      ASSERT_FALSE(text.empty());
      // The OS/2 command processor hands a .cmd to REXX only when its
      // first line is a comment.
      const std::string first = text.substr(0, text.find("\r\n"));
      EXPECT_EQ(0u, first.find("/*"));
      EXPECT_NE(std::string::npos, first.find("*/"));
      EXPECT_EQ("", LineEndFault(text));
      const ProcessResult r = CheckRexx(path, scratch);
      EXPECT_EQ(0, r.exitStatus) << r.output << r.errors;
      EXPECT_NE(std::string::npos, text.find("SysLoadFuncs"));
    }
  }
}

TEST(PayloadScriptsTest, ReginaCheckCatchesBrokenScripts) {
  TempDir scratch;
  const std::string broken[] = {
      "/* unclosed loop */\r\ndo i = 1 to 3\r\n  say i\r\n",
      "/* unclosed string */\r\nsay 'abc\r\n",
      "/* unclosed comment\r\nsay 1\r\n",
      "/* bad clause */\r\nif then say 1\r\n",
  };
  for (const std::string& text : broken) {
    SCOPED_TRACE(text);
    const std::string path = scratch.path() + "/broken.cmd";
    WriteHostFile(path, text);
    EXPECT_NE(0, CheckRexx(path, scratch).exitStatus);
  }
}

TEST(PayloadScriptsTest, LevelTwoChangesEveryScript) {
  for (const ScriptRow& script : kScriptRows) {
    const std::string name = script.name;
    const std::string installed = ReadHostFile(kSource + "/scripts-installed/" + name);
    const std::string level2 = ReadHostFile(kSource + "/scripts/" + name);
    EXPECT_NE(installed, level2) << name;
    EXPECT_NE(std::string::npos, level2.find("level 2")) << name;
  }
}

// The first id from `from` on that is no row's, so that a row added to the
// table never turns an id the tests take for no row's into one.
unsigned IdOfNoRow(unsigned from) {
  for (unsigned id = from;; ++id) {
    bool used = false;
    for (const FileRow& row : kFileRows) used = used || row.resourceId == id;
    for (const ScriptRow& row : kScriptRows) used = used || row.resourceId == id;
    if (!used) return id;
  }
}

// The description bound into a probe program, with every file it names
// holding its own name: each id must load the file the update expects
// under it, and the ids the update finds absent must be absent.
TEST(PayloadDescriptionTest, BindsEveryPatchAndScriptUnderItsId) {
  struct Expected {
    unsigned id;
    std::string file;  // "": absent
  };
  std::vector<Expected> expected;
  for (const FileRow& row : kFileRows)
    expected.push_back({row.resourceId,
                        row.patched() ? BaseName(row.name) + ".PAT" : ""});
  // A payload above level 2: the patches from later earlier levels, as
  // fromL/NAME.PAT, where the table promises one.
  for (const PayloadRow& row : TablePromise())
    for (int level = FIRST_LEVEL + 1; !row.script && level < PAYLOAD_LEVEL_NUMBER; ++level)
      expected.push_back({PatchId(row.resourceId, level),
                          PatchPromised(row.revisions, level, PAYLOAD_LEVEL_NUMBER)
                              ? "from" + std::to_string(level) + "/" +
                                    BaseName(row.fileName) + ".PAT"
                              : ""});
  for (const ScriptRow& row : kScriptRows)
    expected.push_back({row.resourceId, std::string("scripts/") + row.name});
  for (unsigned id : {IdOfNoRow(1020), IdOfNoRow(9999), IdOfNoRow(10006)})
    expected.push_back({id, ""});
  TempDir dir;
  const std::string rc = dir.path() + "/mendro.rc";
  WriteHostFile(rc, ReadHostFile(kSource + "/mendro.rc"));
  ASSERT_EQ(0, mkdir((dir.path() + "/scripts").c_str(), 0700));
  for (int level = FIRST_LEVEL + 1; level < PAYLOAD_LEVEL_NUMBER; ++level)
    ASSERT_EQ(0, mkdir((dir.path() + "/from" + std::to_string(level)).c_str(), 0700));
  std::vector<std::string> ids = {dir.path()};
  ids.push_back("256");
  for (const Expected& e : expected) {
    if (!e.file.empty()) WriteHostFile(dir.path() + "/" + e.file, e.file);
    ids.push_back(std::to_string(e.id));
  }
  // Its files are no patches: bound by the tests' binder, which judges
  // nothing, where rcbind would refuse them.
  const std::string probe = dir.path() + "/probe";
  ProcessResult r = RunProcess(kBindUnjudged, {rc, kProbe, probe}, {}, "");
  ASSERT_EQ(0, r.exitStatus) << r.errors;
  ASSERT_EQ(0, chmod(probe.c_str(), 0700));

  r = RunProcess(probe, ids, {}, "");
  ASSERT_EQ(0, r.exitStatus) << r.errors;
  for (const Expected& e : expected) {
    const std::string id = std::to_string(e.id);
    SCOPED_TRACE(id);
    if (e.file.empty()) {
      EXPECT_NE(std::string::npos, r.output.find(id + " query=1812 get=1812\n"));
    } else {
      EXPECT_NE(std::string::npos, r.output.find(id + " query=0 size=" +
                                                 std::to_string(e.file.size()) +
                                                 " get=0"));
      EXPECT_EQ(e.file, ReadHostFile(dir.path() + "/" + id + ".bin"));
    }
  }
  // Nothing else in the description: a line for each patch and script.
  const size_t bound = size_t(std::count_if(expected.begin(), expected.end(),
                                            [](const Expected& e) { return !e.file.empty(); }));
  size_t lines = 0;
  const std::string text = ReadHostFile(rc);
  for (size_t at = text.find("\nRESOURCE "); at != std::string::npos;
       at = text.find("\nRESOURCE ", at + 1))
    ++lines;
  EXPECT_EQ(bound, lines);
}

// A small patch whose header names newName as the file it makes, from
// oldName (newName when empty), and which makes the bytes newBytes.
// The CRC-32 of bytes as the tools print it.
std::string CrcText(const std::string& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", unsigned(Crc32Buffer(0, bytes.data(), bytes.size())));
  return text;
}

std::string PatchMaking(const std::string& newName,
                        const std::string& oldName = "",
                        const std::string& newBytes = "new") {
  TestPatch p;
  p.oldName = oldName.empty() ? newName : oldName;
  p.newName = newName;
  if (!newBytes.empty()) p.Literal(newBytes);
  p.Copy();
  p.Seal(newBytes, "old");
  return p.Encode();
}

// The payload as it stands, copied into a folder of a test's own, with
// its lines edited there: the build's patches are found after the
// folder's own files (-I), as the build finds them.
class PayloadCopy {
 public:
  PayloadCopy() {
    rc_ = dir_.path() + "/mendro.rc";
    text_ = ReadHostFile(kSource + "/mendro.rc");
    EXPECT_EQ(0, mkdir((dir_.path() + "/scripts").c_str(), 0700));
    for (const ScriptRow& row : kScriptRows)
      WriteHostFile(dir_.path() + "/scripts/" + row.name,
                    ReadHostFile(kSource + "/scripts/" + row.name));
    Write();
  }
  const std::string& rc() const { return rc_; }
  const std::string& dir() const { return dir_.path(); }
  // Bind file under id in place of that id's line, or on a line of its own
  // at the end; returns the line's number.
  int Put(const std::string& type, unsigned id, const std::string& file) {
    const std::string line = "RESOURCE " + type + " " + std::to_string(id) + " " + file;
    const size_t at = text_.find("\nRESOURCE " + type + " " + std::to_string(id) + " ");
    if (at == std::string::npos) {
      text_ += line + "\n";
    } else {
      text_.replace(at + 1, text_.find('\n', at + 1) - at - 1, line);
    }
    Write();
    const size_t where = text_.find(line);
    return int(std::count(text_.begin(), text_.begin() + long(where), '\n')) + 1;
  }
  ProcessResult Check(std::vector<std::string> args = {},
                      const std::function<void()>& inChild = {}) const {
    args.insert(args.begin(), {"-I", kBuildPayload});
    args.push_back(rc_);
    return RunProcess(kCheck, args, {}, "", inChild);
  }

 private:
  void Write() { WriteHostFile(rc_, text_); }
  TempDir dir_;
  std::string rc_, text_;
};

// The build's check is the payload's verdict (product/payload_verdict.h):
// a patch bound under a row's id must be made from that row's file, make
// it, and be installable, and the ids bound must be those the product
// table promises. One line edited per case, the patch's names as given.
TEST(PayloadCheckTest, EachPatchMustBeBoundUnderTheRowOfItsFile) {
  using namespace std::string_literals;
  struct Case {
    std::string type;
    unsigned id;
    const char* newName;  // nullptr: the file is no patch
    std::string oldName;  // "": newName
    std::string newBytes;
    std::string complaint;  // "": accepted
  } cases[] = {
      {"256", 1005, "LUMNFERN.DLL", "", "new", ""},
      {"256", 1005, "lumnfern.dll", "", "new", ""},  // case aside
      {"256", 1018, "LUMNSAGE.EXE", "", "new", ""},
      {"256", 1005, "LUMNEDGE.DLL", "", "new",
       "resource 1005 (LUMNFERN.DLL) makes 'LUMNEDGE.DLL', not LUMNFERN.DLL"},
      {"256", 1000, "LUMNAXIS.DLX", "", "new",
       "resource 1000 (LUMNAXIS.DLL) makes 'LUMNAXIS.DLX', not LUMNAXIS.DLL"},
      {"256", 1000, "LUMNAXIS.DLL", "LUMNBRIM.DLL", "new",
       "resource 1000 (LUMNAXIS.DLL) is made from 'LUMNBRIM.DLL', not from LUMNAXIS.DLL"},
      // A name that the engine's record cuts at its NUL byte is not the
      // row's, and the complaint shows the byte.
      {"256", 1000, "LUMNAXIS.DLL", "LUMNAXIS.DLL\0BRIM"s, "new",
       "resource 1000 (LUMNAXIS.DLL) is made from 'LUMNAXIS.DLL\\x00BRIM', not from "
       "LUMNAXIS.DLL"},
      // An empty NEW has checksum 0, as a missing work copy has.
      {"256", 1000, "LUMNAXIS.DLL", "", "",
       "resource 1000 (LUMNAXIS.DLL) records NEW checksum 00000000, which a missing "
       "LUMNAXIS.DLL has too: the update would find no file to install"},
      {"256", 1000, nullptr, "", "", "resource 1000 (LUMNAXIS.DLL) is not a TVX 1.50 patch"},
      // A row that the table says has no patch gets none.
      {"256", 3000, "KESTRL2.DLL", "", "new",
       "resource 3000 (KESTRL2.DLL) is bound, but the product table says KESTRL2.DLL has "
       "no patch"},
      {"256", IdOfNoRow(1020), "LUMNEDGE.DLL", "", "new",
       "resource " + std::to_string(IdOfNoRow(1020)) +
           " is bound, but no row of the product table has that id"},
      // Another type is no part of the payload.
      {"300", 1005, "LUMNEDGE.DLL", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.id) + " " + (c.newName ? c.newName : "-"));
    PayloadCopy payload;
    WriteHostFile(payload.dir() + "/X.PAT",
                  c.newName ? PatchMaking(c.newName, c.oldName, c.newBytes)
                            : "/* a script */\r\n");
    const int line = payload.Put(c.type, c.id, "X.PAT");
    const ProcessResult r = payload.Check();
    // Without an installed revision the proof is skipped, said on one line.
    if (c.complaint.empty()) {
      EXPECT_EQ(TOOL_EXIT_OK, r.exitStatus) << r.errors;
      EXPECT_EQ("", r.errors);
      EXPECT_EQ("check_payload: skipped proving the patches against the installed "
                "revision: no --against DIR given\n",
                r.output);
    } else {
      EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
      EXPECT_EQ("check_payload: " + payload.rc() + ":" + std::to_string(line) + ": " +
                    c.complaint + "\n",
                r.errors);
    }
  }
}

// With the installed revision, every patch of a row is applied to that
// row's file there: one made from another revision is refused, with the
// line, the file and the engine's reason. The record says what a check
// that passed proved; a check that fails leaves none, not even an earlier
// one.
TEST(PayloadCheckTest, EachPatchIsProvenAgainstTheInstalledRevision) {
  PayloadCopy payload;
  const std::string installed = payload.dir() + "/installed";
  ASSERT_EQ(0, mkdir(installed.c_str(), 0700));
  for (const FileRow& row : kFileRows)
    if (row.patched())
      WriteHostFile(installed + "/" + row.name,
                    ProductBytes(row.name, FIRST_LEVEL));
  // A payload above level 2: the revisions of the later earlier levels,
  // which its other patches are proven against.
  std::vector<std::string> against = {"--against", installed};
  for (int level = FIRST_LEVEL + 1; level < PAYLOAD_LEVEL_NUMBER; ++level) {
    const std::string folder = payload.dir() + "/level" + std::to_string(level);
    WriteProduct(folder, level);
    against.insert(against.end(), {"--against", std::to_string(level) + "=" + folder});
  }
  WriteHostFile(payload.dir() + "/X.PAT", PatchMaking("LUMNFERN.DLL"));
  const std::string line = std::to_string(payload.Put("256", 1005, "X.PAT"));
  struct Case {
    const char* installedBytes;  // nullptr: no installed file
    std::string complaint;       // "": proven
  } cases[] = {
      {"old", ""},
      {"other", "OLD file does not match: X.PAT was made from another revision than " +
                    installed + "/LUMNFERN.DLL (Incorrect OLD file!)"},
      // The installed file is the patch's NEW: made the wrong way round.
      {"new", "OLD and NEW swapped: X.PAT builds " + installed + "/LUMNFERN.DLL (CRC-32 " +
                  CrcText("new") + ") from another revision (CRC-32 " + CrcText("old") +
                  ") (Incorrect OLD file!)"},
      {nullptr, "Can't open OLD file! " + installed +
                    "/LUMNFERN.DLL (No such file or directory): X.PAT cannot be "
                    "proven against the installed revision"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installedBytes ? c.installedBytes : "-");
    const std::string file = installed + "/LUMNFERN.DLL";
    if (c.installedBytes != nullptr) WriteHostFile(file, c.installedBytes);
    else unlink(file.c_str());
    const std::string record = payload.dir() + "/check.record";
    WriteHostFile(record, "proven against an earlier check\n");
    std::vector<std::string> args = against;
    args.insert(args.end(), {"--record", record});
    const ProcessResult r = payload.Check(args);
    EXPECT_EQ("", r.output);
    if (c.complaint.empty()) {
      EXPECT_EQ(TOOL_EXIT_OK, r.exitStatus) << r.errors;
      EXPECT_EQ("", r.errors);
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08X", Crc32File((payload.dir() + "/X.PAT").c_str()));
      const std::string recorded = ReadHostFile(record);
      EXPECT_EQ(0u, recorded.find("proven against " + installed + "\n")) << recorded;
      EXPECT_NE(std::string::npos,
                recorded.find("\n1005 " + std::string(crc) + " " + payload.dir() + "/X.PAT\n"))
          << recorded;
    } else {
      EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
      EXPECT_EQ("check_payload: " + payload.rc() + ":" + line + ": " + c.complaint + "\n",
                r.errors);
      EXPECT_FALSE(std::filesystem::exists(record));
    }
  }
  // Without the installed revision the record says that nothing was
  // proven.
  const std::string record = payload.dir() + "/check.record";
  const ProcessResult r = payload.Check({"--record", record});
  EXPECT_EQ(TOOL_EXIT_OK, r.exitStatus) << r.errors;
  const std::string recorded = ReadHostFile(record);
  EXPECT_EQ(0u, recorded.find("not proven\n")) << recorded;
  EXPECT_NE(std::string::npos, recorded.find("\n1005 ")) << recorded;
}

// A check killed while it writes its record leaves none, not the record's
// first lines: those would stand for a check of fewer patches. The kill
// comes from the file size limit, reached part way through the record.
TEST(PayloadCheckTest, ACheckKilledWhileRecordingLeavesNoRecord) {
  PayloadCopy payload;
  const std::string record = payload.dir() + "/check.record";
  ASSERT_EQ(TOOL_EXIT_OK, payload.Check({"--record", record}).exitStatus);
  const rlim_t limit = 100;
  ASSERT_GT(ReadHostFile(record).size(), size_t(limit));  // the kill comes part way
  const ProcessResult r = payload.Check({"--record", record}, [limit] {
    const rlimit size = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
  });
  EXPECT_EQ(SIGXFSZ, r.signal);
  EXPECT_FALSE(std::filesystem::exists(record)) << ReadHostFile(record);
  // The next check is not put off by what the killed one left.
  EXPECT_EQ(TOOL_EXIT_OK, payload.Check({"--record", record}).exitStatus);
  EXPECT_NE(std::string::npos, ReadHostFile(record).find("not proven\n"));
}

// Every wrong line is named, and files are found as rcbind finds them:
// beside the description, then in each -I folder.
TEST(PayloadCheckTest, NamesEveryWrongLineAndSearchesLikeRcbind) {
  PayloadCopy payload;
  const std::string made = payload.dir() + "/made";
  ASSERT_EQ(0, mkdir(made.c_str(), 0700));
  // A name the build makes no patch under, so that only -I finds it.
  WriteHostFile(made + "/EDGE.PAT", PatchMaking("LUMNEDGE.DLL"));
  WriteHostFile(made + "/LUMNFERN.PAT", PatchMaking("LUMNFERN.DLL"));
  WriteHostFile(payload.dir() + "/LUMNFERN.PAT", PatchMaking("LUMNAXIS.DLL"));
  const int fern = payload.Put("256", 1005, "LUMNFERN.PAT");
  const int glen = payload.Put("256", 1006, "EDGE.PAT");
  ProcessResult r = payload.Check({"-I", made});
  EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
  EXPECT_EQ("check_payload: " + payload.rc() + ":" + std::to_string(fern) +
                ": resource 1005 (LUMNFERN.DLL) makes 'LUMNAXIS.DLL', not LUMNFERN.DLL\n"
                "check_payload: " + payload.rc() + ":" + std::to_string(glen) +
                ": resource 1006 (LUMNGLEN.DLL) makes 'LUMNEDGE.DLL', not LUMNGLEN.DLL\n",
            r.errors);

  r = payload.Check();
  EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
  EXPECT_EQ("check_payload: " + payload.rc() + ":" + std::to_string(glen) +
                ": cannot open '" + payload.dir() + "/EDGE.PAT': No such file or directory\n",
            r.errors);
}

// The check's --against arguments, each earlier level's revision: DIR alone
// is level 1's, LEVEL=DIR another's. A level that is no earlier one and
// one given twice are refused before anything is judged; a patch whose
// level has no folder is refused by name.
TEST(PayloadCheckTest, TakesTheRevisionOfEachEarlierLevel) {
  PayloadCopy payload;
  const std::string dir = payload.dir();
  const std::string own = std::to_string(PAYLOAD_LEVEL_NUMBER);
  const std::string earlier =
      "(1 to " + std::to_string(PAYLOAD_LEVEL_NUMBER - 1) + ")";
  struct Case {
    std::vector<std::string> against;
    std::string complaint;  // "": taken (the proof then fails on the empty folder)
  } cases[] = {
      {{own + "=" + dir},
       "--against " + own + "=" + dir + ": level " + own +
           " is no earlier level of this payload " + earlier},
      {{"0=" + dir}, "--against 0=" + dir + ": level 0 is no earlier level of this payload " +
                         earlier},
      {{dir, "1=" + dir}, "--against 1=" + dir + ": level 1 is given twice"},
      {{"1=" + dir + "/none"}, "--against 1=" + dir + "/none: not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.against.back());
    std::vector<std::string> args;
    for (const std::string& a : c.against) args.insert(args.end(), {"--against", a});
    const ProcessResult r = payload.Check(args);
    EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
    EXPECT_EQ("check_payload: " + c.complaint + "\n", r.errors);
  }
  // A payload above level 2: its patches from level 2, proven without a
  // folder of level 2.
  if (PAYLOAD_LEVEL_NUMBER > FIRST_LEVEL + 1) {
    const ProcessResult r = payload.Check({"--against", LevelDir(FIRST_LEVEL)});
    EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
    EXPECT_NE(std::string::npos,
              r.errors.find(" is the patch from level 2, and no --against 2=DIR gives "
                            "that level's revision\n"))
        << r.errors;
  }
}

// The check the build runs on the payload as it stands, each patch proven
// against the sample product's revision of every earlier level it serves.
TEST(PayloadCheckTest, ThePayloadPasses) {
  std::vector<std::string> args = {"-I", kBuildPayload};
  for (const std::string& arg : AgainstEveryEarlierLevel()) args.push_back(arg);
  args.push_back(kSource + "/mendro.rc");
  const ProcessResult r = RunProcess(kCheck, args, {}, "");
  EXPECT_EQ(TOOL_EXIT_OK, r.exitStatus) << r.errors;
  EXPECT_EQ("", r.errors);
}

}  // namespace
