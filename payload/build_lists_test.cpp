// The lists the build makes its targets from: what each line of a resource
// description gives the build, the set() lines as CMake reads them back,
// and the program the build runs, on the payload's own description.
#include "payload/build_lists.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "product/levels.h"
#include "tests/product/file_rows.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

const LevelNames kLevels = {"2", "Mendro15.", "Mendro15.2"};

TEST(BuildListsTest, EachLineIsAFileFoundBesideAPatchMadeHereOrLeftToRcbind) {
  TempDir dir;
  ASSERT_EQ(0, mkdir(dir.Path("scripts").c_str(), 0755));
  dir.Write("KESTRL2.PAT", "a patch of its own, beside the description");
  dir.Write("scripts/roam.cmd", "/* */");
  const std::string description = dir.Write("desc.rc",
      "/* RESOURCE 256 1 LUMNAXIS.PAT\n"
      "   in a comment */\n"
      "RESOURCE 256 1000 LUMNAXIS.PAT\n"
      "RESOURCE 256 3000 KESTRL2.PAT   // found, though the build could make it\n"
      "RESOURCE 256 1018 PRELOAD \"lumnsage.pat\"\n"
      "RESOURCE 256 1019 OTHER.PAT\n"
      "RESOURCE 256 1020 LUMNAXIS.DLL\n"
      "RESOURCE 256 1021 LUMNAXIS.PATX\n"
      "RESOURCE 256 1022 .PAT\n"
      "RESOURCE 256 1023 sub\\LUMNAXIS.PAT\n"
      "RESOURCE 256 10000 scripts\\roam.cmd\n");
  std::string text, error;
  ASSERT_TRUE(BuildLists(kLevels, {"LUMNAXIS.DLL", "LUMNSAGE.EXE", "KESTRL2.DLL"},
                         description, &text, &error))
      << error;
  EXPECT_EQ(
      "set(PAYLOAD_LEVEL \"2\")\n"
      "set(LEVEL_PREFIX \"Mendro15.\")\n"
      "set(LEVEL_NAME \"Mendro15.2\")\n"
      "set(PRODUCT_FILES \"LUMNAXIS.DLL;LUMNSAGE.EXE;KESTRL2.DLL\")\n"
      "set(PAYLOAD_RESOURCE_IDS "
      "\"1000;3000;1018;1019;1020;1021;1022;1023;10000\")\n"
      "set(PAYLOAD_FOUND_FILES \"" + dir.Path("KESTRL2.PAT") + ";" +
          dir.Path("scripts/roam.cmd") + "\")\n"
      "set(SAMPLE_PATCHES \"LUMNAXIS.PAT;lumnsage.pat\")\n"
      "set(SAMPLE_PATCH_PRODUCTS \"LUMNAXIS.DLL;LUMNSAGE.EXE\")\n"
      "set(SAMPLE_PATCH_FOLDERS \"installed;installed\")\n",
      text);
}

// A level-3 payload's patches from level 2 are fromL/NAME.PAT, made from
// that level's folder; a folder of no earlier level after the first is no
// patch the build makes.
TEST(BuildListsTest, APatchInAFromLevelFolderIsMadeFromThatLevel) {
  TempDir dir;
  const std::string description = dir.Write("desc.rc",
      "RESOURCE 256 1000 LUMNAXIS.PAT\n"
      "RESOURCE 256 11000 from2/LUMNAXIS.PAT\n"
      "RESOURCE 256 11018 from2\\lumnsage.pat\n"
      "RESOURCE 256 21000 from3/LUMNAXIS.PAT\n"
      "RESOURCE 256 1 from1/LUMNAXIS.PAT\n"
      "RESOURCE 256 2 from02/LUMNAXIS.PAT\n"
      "RESOURCE 256 3 from/LUMNAXIS.PAT\n"
      "RESOURCE 256 4 from2/sub/LUMNAXIS.PAT\n"
      "RESOURCE 256 5 level2/LUMNAXIS.PAT\n");
  std::string text, error;
  ASSERT_TRUE(BuildLists({"3", "Mendro15.", "Mendro15.3"}, {"LUMNAXIS.DLL", "LUMNSAGE.EXE"},
                         description, &text, &error))
      << error;
  const std::string made =
      "set(SAMPLE_PATCHES \"LUMNAXIS.PAT;from2/LUMNAXIS.PAT;from2/lumnsage.pat\")\n"
      "set(SAMPLE_PATCH_PRODUCTS \"LUMNAXIS.DLL;LUMNAXIS.DLL;LUMNSAGE.EXE\")\n"
      "set(SAMPLE_PATCH_FOLDERS \"installed;level2;level2\")\n";
  ASSERT_GE(text.size(), made.size());
  EXPECT_EQ(made, text.substr(text.size() - made.size())) << text;
}

// CMake reads the lines back as they were meant: each value whole, list
// items apart, whatever characters a name or a folder holds.
TEST(BuildListsTest, CMakeReadsTheValuesBackWhole) {
  TempDir dir;
  const std::string folder = "a \"quoted\" $ENV{HOME} \\n ${x} folder";
  ASSERT_EQ(0, mkdir(dir.Path(folder).c_str(), 0755));
  dir.Write(folder + "/SCRIPT.CMD", "");
  const std::string description =
      dir.Write(folder + "/desc.rc", "RESOURCE 256 10000 SCRIPT.CMD\n");
  const LevelNames levels = {"2\\", "Mendro \"15\".", "${LEVEL}"};
  std::string text, error;
  ASSERT_TRUE(BuildLists(levels, {"ONE.DLL", "T$WO.DLL"}, description, &text,
                         &error))
      << error;
  dir.Write("lists.cmake", text);
  const std::string script = dir.Write(
      "print.cmake",
      "include(${CMAKE_CURRENT_LIST_DIR}/lists.cmake)\n"
      "foreach(name PAYLOAD_LEVEL LEVEL_PREFIX LEVEL_NAME PAYLOAD_FOUND_FILES)\n"
      "  message(\"${name}=[${${name}}]\")\n"
      "endforeach()\n"
      "foreach(file ${PRODUCT_FILES})\n"
      "  message(\"PRODUCT_FILES item [${file}]\")\n"
      "endforeach()\n");
  const ProcessResult r = RunProcess(CMAKE_PATH, {"-P", script}, {}, "");
  ASSERT_EQ(0, r.exitStatus) << r.errors;
  EXPECT_EQ("PAYLOAD_LEVEL=[2\\]\n"
            "LEVEL_PREFIX=[Mendro \"15\".]\n"
            "LEVEL_NAME=[${LEVEL}]\n"
            "PAYLOAD_FOUND_FILES=[" + dir.Path(folder + "/SCRIPT.CMD") + "]\n"
            "PRODUCT_FILES item [ONE.DLL]\n"
            "PRODUCT_FILES item [T$WO.DLL]\n",
            r.errors);
}

// A description the build cannot take stops it with the line named: the
// parser's complaints, and a name that no CMake list can hold.
TEST(BuildListsTest, RefusesADescriptionNamingTheLine) {
  struct Case {
    const char* line;
    const char* complaint;
  };
  const Case kCases[] = {
      {"RESOURCE 256 LUMNAXIS.PAT",
       "expected 'RESOURCE type id file', found 'RESOURCE 256 LUMNAXIS.PAT'"},
      {"RESOURCE 256 1000 \"LUMNAXIS.PAT", "unmatched quote"},
      {"RESOURCE 256 1000 \"A;B.PAT\"",
       "the build cannot name a file with ';' in it: A;B.PAT"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    const std::string description = dir.Write(
        "desc.rc", std::string("// first line\n") + c.line + "\n");
    std::string text = "untouched", error;
    EXPECT_FALSE(BuildLists(kLevels, {"LUMNAXIS.DLL"}, description, &text, &error));
    EXPECT_EQ(description + ":2: " + c.complaint, error);
    EXPECT_EQ("untouched", text);
  }
}

// The program the build runs: the level and the product files it was
// compiled with, and the reader's message for a description it refuses.
TEST(WriteBuildListsTest, WritesTheProgramsLevelAndProductFiles) {
  TempDir dir;
  const std::string out = dir.Path("lists.cmake");
  ProcessResult r =
      RunProcess(WRITE_BUILD_LISTS_PATH, {PAYLOAD_SOURCE_DIR "/mendro.rc", out},
                 {}, "");
  ASSERT_EQ(0, r.exitStatus) << r.errors;
  std::string files;
  for (const FileRow& row : kFileRows)
    files += (files.empty() ? "" : ";") + std::string(row.name);
  const std::string text = ReadHostFile(out);
  EXPECT_EQ(0u, text.find(std::string("set(PAYLOAD_LEVEL \"") + PAYLOAD_LEVEL +
                          "\")\nset(LEVEL_PREFIX \"" MENDRO_LEVEL_PREFIX
                          "\")\nset(LEVEL_NAME \"" + LEVEL_NAME +
                          "\")\nset(PRODUCT_FILES \"" + files + "\")\n"))
      << text;

  const std::string bad = dir.Write("bad.rc", "\n\nRESOURCE 256\n");
  r = RunProcess(WRITE_BUILD_LISTS_PATH, {bad, dir.Path("bad.cmake")}, {}, "");
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_EQ("write_build_lists: " + bad +
                ":3: expected 'RESOURCE type id file', found 'RESOURCE 256'\n",
            r.errors);
  EXPECT_FALSE(dir.Exists("bad.cmake"));
}

}  // namespace
