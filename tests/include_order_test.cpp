// The include order of the tree itself, and that the check names each kind
// of breach in small trees made for it.
#include "tests/include_order.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Each breach becomes a failure of its own, so one run lists them all, and an empty result passes.
// A root that holds no sources can't pass by accident, since the check then returns a "no sources
// under" line, which fails here too.
TEST(IncludeOrderTest, TheTreeIncludesOneWay) {
  for (const std::string& breach : IncludeOrderBreaches(MENDRO_SOURCE_DIR))
    ADD_FAILURE() << breach;
}

// One small tree and what the check must say about it. Paths are relative to the tree's root and
// '/'-separated. The expected lines follow the check's own order: files sorted by path, then their
// includes by line, then circles between folders, then circles between files.
struct TreeCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // path, text
  std::vector<std::string> breaches;
};

TEST(IncludeOrderTest, NamesEveryBreach) {
  // Headers with empty text still matter: an include counts only if its first folder exists in the
  // tree, so without phases/b.h the first case would report nothing. A circle is named from its
  // first member in sorted order. In the case of two sources, a.cpp gives os/a -> os/b and b.cpp
  // gives os/b -> os/a, while each file's include of its own header adds no edge; the walk starts
  // at os/a and prints "os/a -> os/b -> os/a".
  const TreeCase cases[] = {
      {"a lower folder includes a higher one",
       {{"os/a.cpp", "#include \"os/a.h\"\n#include \"phases/b.h\"\n"},
        {"os/a.h", ""},
        {"phases/b.h", ""}},
       {"os/a.cpp:2: includes phases/b.h: os/ may include no other folder"}},
      {"a tool includes the phases",
       {{"tools/t.cpp", "#include \"tvx/x.h\"\n  #  include \"phases/b.h\"\n"},
        {"tvx/x.h", ""},
        {"phases/b.h", ""}},
       {"tools/t.cpp:2: includes phases/b.h: tools/ may include only os/, "
        "product/, tvx/"}},
      {"the program includes test code",
       {{"tvx/x.cpp",
         "#include \"tests/support/temp_dir.h\"\n"
         "#include \"tvx/testing/encoder.h\"\n"
         "#include \"os/fake_test.h\"\n"},
        {"tests/support/temp_dir.h", ""},
        {"tvx/testing/encoder.h", ""},
        {"os/fake_test.h", ""}},
       {"tvx/x.cpp:1: includes tests/support/temp_dir.h: test code",
        "tvx/x.cpp:2: includes tvx/testing/encoder.h: test code",
        "tvx/x.cpp:3: includes os/fake_test.h: test code"}},
      {"test code includes what it needs",
       {{"os/a_test.cpp",
         "#include \"update/run.h\"\n#include \"tests/support/t.h\"\n"},
        {"tests/e2e.cpp", "#include \"update/run.h\"\n"},
        {"fuzz/f.cpp", "#include \"tvx/testing/encoder.h\"\n"},
        {"tvx/testing/encoder.cpp", "#include \"tests/support/t.h\"\n"},
        {"update/run.h", "#include \"phases/p.h\"\n"},
        {"payload/gen.cpp", "#include \"tools/b.h\"\n#include \"phases/p.h\"\n"},
        {"tools/b.h", ""},
        {"phases/p.h", "#include \"console/log.h\"\n"},
        {"console/log.h", "#include \"product/levels.h\"\n"},
        {"product/levels.h", ""}},
       {}},
      {"two folders include each other",
       {{"phases/a.cpp", "#include \"update/b.h\"\n"},
        {"phases/a.h", ""},
        {"update/b.h", "#include \"phases/a.h\"\n"}},
       {"phases/a.cpp:1: includes update/b.h: phases/ may include only "
        "console/, os/, product/, tvx/",
        "circle between folders: phases -> update -> phases"}},
      {"two headers include each other",
       {{"os/a.h", "#include \"os/b.h\"\n"}, {"os/b.h", "#include \"os/a.h\"\n"}},
       {"circle between files: os/a -> os/b -> os/a"}},
      {"two sources include each other's header",
       {{"os/a.cpp", "#include \"os/a.h\"\n#include \"os/b.h\"\n"},
        {"os/a.h", ""},
        {"os/b.cpp", "#include \"os/b.h\"\n#include \"os/a.h\"\n"},
        {"os/b.h", ""}},
       {"circle between files: os/a -> os/b -> os/a"}},
      {"three files of a folder in a ring",
       {{"update/run.cpp", "#include \"update/steps.h\"\n"},
        {"update/steps.cpp", "#include \"update/undo.h\"\n"},
        {"update/undo.cpp", "#include \"update/run.h\"\n"},
        {"update/run.h", ""},
        {"update/steps.h", ""},
        {"update/undo.h", ""}},
       {"circle between files: update/run -> update/steps -> update/undo -> "
        "update/run"}},
      {"files of a folder that include one another one way",
       {{"os/a.cpp", "#include \"os/a.h\"\n#include \"os/b.h\"\n"},
        {"os/a.h", "#include \"os/b.h\"\n"},
        {"os/b.cpp", "#include \"os/b.h\"\n#include \"os/c.h\"\n"},
        {"os/b.h", ""},
        {"os/c.h", ""},
        {"tvx/c.cpp", "#include \"os/a.h\"\n#include \"tvx/c.h\"\n"},
        {"tvx/c.h", ""}},
       {}},
      {"a folder with no place",
       {{"extra/x.cpp", "#include \"os/a.h\"\n"},
        {"extra/y.cpp", ""},
        {"os/a.h", ""}},
       {"extra/: a folder of sources with no place in the include order"}},
      {"build trees, hidden folders and outside headers are not the tree's",
       {{"build-x/CMakeCache.txt", ""},
        {"build-x/gen.cpp", "#include \"update/run.h\"\n"},
        {".git/x.cpp", "#include \"update/run.h\"\n"},
        {"os/a.cpp", "#include \"gtest/gtest.h\"\n#include \"a.h\"\n"},
        {"update/run.h", ""}},
       {}},
      {"no sources", {{"README", ""}}, {"no sources under <root>"}},
  };
  for (const TreeCase& c : cases) {
    // Made inside the loop so that each case has its own tree; a file from an earlier case could
    // add a breach or give a folder that should not exist.
    TempDir tree;
    for (const auto& file : c.files) {
      // Several files share a folder, and create_directories accepts one that is already there.
      // For README the parent is the root itself.
      std::filesystem::create_directories(
          std::filesystem::path(tree.Path(file.first)).parent_path());
      tree.Write(file.first, file.second);
    }
    std::vector<std::string> breaches = IncludeOrderBreaches(tree.path());
    for (std::string& breach : breaches) {
      const size_t at = breach.find(tree.path());
      // Only the "no sources" line holds the root, whose path the case table can't know; the other
      // lines name files relative to it. The test for npos is needed because replace throws on a
      // position past the end.
      if (at != std::string::npos) breach.replace(at, tree.path().size(), "<root>");
    }
    // The lists must match in full, so an extra, missing or reordered breach fails the case, and
    // the loop still goes on to the remaining ones.
    EXPECT_EQ(breaches, c.breaches) << c.what;
  }
}

}  // namespace
