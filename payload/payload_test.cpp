// The payload's sources: the command scripts (both revisions) and the
// resource description that binds the update's resources into mendro.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/process.h"
#include "tests/support/file_rows.h"

namespace {

const std::string kSource = PAYLOAD_SOURCE_DIR;
const std::string kRegina = REGINA_PROGRAM;
const std::string kRcbind = RCBIND_PATH;
const std::string kProbe = PROBE_PATH;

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
    expected.push_back({row.resourceId, row.name});
  for (unsigned id : {1020u, 9999u, 10006u}) expected.push_back({id, ""});
  TempDir dir;
  const std::string rc = dir.path() + "/mendro.rc";
  WriteHostFile(rc, ReadHostFile(kSource + "/mendro.rc"));
  std::vector<std::string> ids = {dir.path()};
  ids.push_back("256");
  for (const Expected& e : expected) {
    if (!e.file.empty()) WriteHostFile(dir.path() + "/" + e.file, e.file);
    ids.push_back(std::to_string(e.id));
  }
  const std::string probe = dir.path() + "/probe";
  ProcessResult r = RunProcess(kRcbind, {rc, kProbe, "-o", probe}, {}, "");
  ASSERT_EQ(0, r.exitStatus) << r.errors;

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
  // Nothing else in the description: exactly the 23 lines above.
  size_t lines = 0;
  const std::string text = ReadHostFile(rc);
  for (size_t at = text.find("\nRESOURCE "); at != std::string::npos;
       at = text.find("\nRESOURCE ", at + 1))
    ++lines;
  EXPECT_EQ(23u, lines);
}

}  // namespace
