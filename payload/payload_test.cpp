// The payload's sources: the command scripts (both revisions) and the
// resource description that binds the update's resources into mendro.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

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
  for (const ScriptRow& row : kScriptRows)
    expected.push_back({row.resourceId, std::string("scripts/") + row.name});
  for (unsigned id : {IdOfNoRow(1020), IdOfNoRow(9999), IdOfNoRow(10006)})
    expected.push_back({id, ""});
  TempDir dir;
  const std::string rc = dir.path() + "/mendro.rc";
  WriteHostFile(rc, ReadHostFile(kSource + "/mendro.rc"));
  ASSERT_EQ(0, mkdir((dir.path() + "/scripts").c_str(), 0700));
  std::vector<std::string> ids = {dir.path()};
  ids.push_back("256");
  for (const Expected& e : expected) {
    if (!e.file.empty()) WriteHostFile(dir.path() + "/" + e.file, e.file);
    ids.push_back(std::to_string(e.id));
  }
  const std::string probe = dir.path() + "/probe";
  ProcessResult r = RunProcess(kRcbind, {rc, kProbe, "-o", probe}, {}, "");
  ASSERT_EQ(TOOL_EXIT_OK, r.exitStatus) << r.errors;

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
  size_t lines = 0;
  const std::string text = ReadHostFile(rc);
  for (size_t at = text.find("\nRESOURCE "); at != std::string::npos;
       at = text.find("\nRESOURCE ", at + 1))
    ++lines;
  EXPECT_EQ(size_t(PatchedRowCount() + kScriptRowCount), lines);
}

// A small patch whose header names newName as the file it makes, from
// oldName (newName when empty), and which makes the bytes newBytes.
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

// The build's check: a patch bound under a row's id must be made from
// that row's file, make it, and be installable. One description line per
// case, the patch's names as given.
TEST(PayloadCheckTest, EachPatchMustBeBoundUnderTheRowOfItsFile) {
  using namespace std::string_literals;
  struct Case {
    std::string line;
    const char* newName;  // nullptr: the file is no patch
    std::string oldName;  // "": newName
    std::string newBytes;
    const char* complaint;  // nullptr: accepted
  } cases[] = {
      {"RESOURCE 256 1005 X.PAT", "LUMNFERN.DLL", "", "new", nullptr},
      {"RESOURCE 256 1005 X.PAT", "lumnfern.dll", "", "new", nullptr},  // case aside
      {"RESOURCE 256 1018 X.PAT", "LUMNSAGE.EXE", "", "new", nullptr},
      {"RESOURCE 256 1005 X.PAT", "LUMNEDGE.DLL", "", "new",
       "X.PAT makes LUMNEDGE.DLL, but 1005 is the id of LUMNFERN.DLL"},
      {"RESOURCE 256 3000 X.PAT", "LUMNAXIS.DLL", "", "new",
       "X.PAT makes LUMNAXIS.DLL, but 3000 is the id of KESTRL2.DLL"},
      {"RESOURCE 256 1000 X.PAT", "LUMNAXIS.DLX", "", "new",
       "X.PAT makes LUMNAXIS.DLX, but 1000 is the id of LUMNAXIS.DLL"},
      {"RESOURCE 256 1000 X.PAT", "LUMNAXIS.DLL", "LUMNBRIM.DLL", "new",
       "X.PAT is made from LUMNBRIM.DLL, but 1000 is the id of LUMNAXIS.DLL"},
      // A name that the engine's record cuts at its NUL byte is not the
      // row's, and the complaint shows the byte.
      {"RESOURCE 256 1000 X.PAT", "LUMNAXIS.DLL", "LUMNAXIS.DLL\0BRIM"s, "new",
       "X.PAT is made from LUMNAXIS.DLL\\x00BRIM, but 1000 is the id of LUMNAXIS.DLL"},
      // An empty NEW has checksum 0, as a missing work copy has.
      {"RESOURCE 256 1000 X.PAT", "LUMNAXIS.DLL", "", "",
       "X.PAT records NEW checksum 00000000, which a missing LUMNAXIS.DLL has "
       "too: the update would find no file to install"},
      {"RESOURCE 256 1000 X.PAT", nullptr, "", "", "X.PAT is not a TVX 1.50 patch"},
      // Not a row of the file table: scripts, other ids, other types.
      {"RESOURCE 256 10000 X.PAT", nullptr, "", "", nullptr},
      {"RESOURCE 256 " + std::to_string(IdOfNoRow(1020)) + " X.PAT", "LUMNEDGE.DLL",
       "", "", nullptr},
      {"RESOURCE 300 1005 X.PAT", "LUMNEDGE.DLL", "", "", nullptr},
  };
  TempDir dir;
  const std::string rc = dir.path() + "/desc.rc";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " " + (c.newName ? c.newName : "-"));
    WriteHostFile(dir.path() + "/X.PAT",
                  c.newName ? PatchMaking(c.newName, c.oldName, c.newBytes)
                            : "/* a script */\r\n");
    WriteHostFile(rc, std::string("// first line\n") + c.line + "\n");
    const ProcessResult r = RunProcess(kCheck, {rc}, {}, "");
    // Without an installed revision the proof is skipped, said on one line.
    EXPECT_EQ("check_payload: skipped proving the patches against the installed revision: "
              "no --against DIR given\n",
              r.output);
    if (c.complaint == nullptr) {
      EXPECT_EQ(TOOL_EXIT_OK, r.exitStatus) << r.errors;
      EXPECT_EQ("", r.errors);
    } else {
      EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
      EXPECT_EQ("check_payload: " + rc + ":2: " + c.complaint + "\n", r.errors);
    }
  }
}

// With the installed revision, every patch of a row is applied to that
// row's file there: one made from another revision is refused, with the
// line, the file and the engine's reason. The record says what a check
// that passed proved; a check that fails leaves none, not even an earlier
// one.
TEST(PayloadCheckTest, EachPatchIsProvenAgainstTheInstalledRevision) {
  TempDir dir;
  const std::string rc = dir.path() + "/desc.rc";
  const std::string installed = dir.path() + "/installed";
  ASSERT_EQ(0, mkdir(installed.c_str(), 0700));
  WriteHostFile(dir.path() + "/X.PAT", PatchMaking("LUMNFERN.DLL"));
  WriteHostFile(rc, "// first line\nRESOURCE 256 1005 X.PAT\n");
  struct Case {
    const char* installedBytes;  // nullptr: no installed file
    std::string complaint;       // "": proven
  } cases[] = {
      {"old", ""},
      {"new", "OLD file does not match: X.PAT at desc.rc:2 was made from another revision than " +
                  installed + "/LUMNFERN.DLL (Incorrect OLD file!)"},
      {nullptr, "Can't open OLD file! " + installed +
                    "/LUMNFERN.DLL (No such file or directory): X.PAT at desc.rc:2 cannot be "
                    "proven against the installed revision"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installedBytes ? c.installedBytes : "-");
    const std::string file = installed + "/LUMNFERN.DLL";
    if (c.installedBytes != nullptr) WriteHostFile(file, c.installedBytes);
    else unlink(file.c_str());
    const std::string record = dir.path() + "/check.record";
    WriteHostFile(record, "proven against an earlier check\n");
    const ProcessResult r =
        RunProcess(kCheck, {"--against", installed, "--record", record, rc}, {}, "");
    EXPECT_EQ("", r.output);
    if (c.complaint.empty()) {
      EXPECT_EQ(TOOL_EXIT_OK, r.exitStatus) << r.errors;
      EXPECT_EQ("", r.errors);
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08X", Crc32File((dir.path() + "/X.PAT").c_str()));
      EXPECT_EQ("proven against " + installed + "\n1005 " + crc + " " + dir.path() +
                    "/X.PAT\n",
                ReadHostFile(record));
    } else {
      EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
      EXPECT_EQ("check_payload: " + rc + ":2: " + c.complaint + "\n", r.errors);
      EXPECT_FALSE(std::filesystem::exists(record));
    }
  }
  // Without the installed revision the record says that nothing was
  // proven.
  const std::string record = dir.path() + "/check.record";
  const ProcessResult r = RunProcess(kCheck, {"--record", record, rc}, {}, "");
  EXPECT_EQ(TOOL_EXIT_OK, r.exitStatus) << r.errors;
  EXPECT_EQ(0u, ReadHostFile(record).find("not proven\n1005 ")) << ReadHostFile(record);
}

// Every wrong line is named, and files are found as rcbind finds them:
// beside the description, then in each -I folder.
TEST(PayloadCheckTest, NamesEveryWrongLineAndSearchesLikeRcbind) {
  TempDir dir;
  const std::string made = dir.path() + "/made";
  ASSERT_EQ(0, mkdir(made.c_str(), 0700));
  WriteHostFile(made + "/LUMNEDGE.PAT", PatchMaking("LUMNEDGE.DLL"));
  WriteHostFile(made + "/LUMNFERN.PAT", PatchMaking("LUMNFERN.DLL"));
  WriteHostFile(dir.path() + "/LUMNFERN.PAT", PatchMaking("LUMNAXIS.DLL"));
  const std::string rc = dir.path() + "/desc.rc";
  WriteHostFile(rc,
                "RESOURCE 256 1004 LUMNEDGE.PAT\n"
                "RESOURCE 256 1006 LUMNEDGE.PAT\n"
                "RESOURCE 256 1005 LUMNFERN.PAT\n");
  ProcessResult r = RunProcess(kCheck, {"-I", made, rc}, {}, "");
  EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
  EXPECT_EQ("check_payload: " + rc +
                ":2: LUMNEDGE.PAT makes LUMNEDGE.DLL, but 1006 is the id of LUMNGLEN.DLL\n"
                "check_payload: " + rc +
                ":3: LUMNFERN.PAT makes LUMNAXIS.DLL, but 1005 is the id of LUMNFERN.DLL\n",
            r.errors);

  r = RunProcess(kCheck, {rc}, {}, "");
  EXPECT_EQ(TOOL_EXIT_FAILED, r.exitStatus);
  const std::string missing = dir.path() + "/LUMNEDGE.PAT";
  EXPECT_EQ("check_payload: " + rc + ":1: cannot open '" + missing + "'\n"
                "check_payload: " + rc + ":2: cannot open '" + missing + "'\n"
                "check_payload: " + rc +
                ":3: LUMNFERN.PAT makes LUMNAXIS.DLL, but 1005 is the id of LUMNFERN.DLL\n",
            r.errors);
}

// The check the build runs on the payload as it stands, each patch proven
// against the sample product's installed revision.
TEST(PayloadCheckTest, ThePayloadPasses) {
  const ProcessResult r = RunProcess(
      kCheck,
      {"-I", kBuildPayload, "--against", LevelDir(FIRST_LEVEL), kSource + "/mendro.rc"},
      {}, "");
  EXPECT_EQ(TOOL_EXIT_OK, r.exitStatus) << r.errors;
  EXPECT_EQ("", r.errors);
}

}  // namespace
