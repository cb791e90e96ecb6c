// The "Exit status:" paragraph: the rows in order, the separator between
// them, a full stop after the last, lines of at most 70 columns, and no
// status number left at the end of a line.
#include "product/exit_status_paragraph.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct FillCase {
  const char* name;
  std::vector<ExitStatusRow> rows;
  const char* separator;
  std::string paragraph;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class ExitStatusParagraphTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(ExitStatusParagraphTest, FillsTheRowsInto70Columns) {
  const FillCase& c = GetParam();
  EXPECT_EQ(ExitStatusParagraph(c.rows, c.separator), c.paragraph);
}

// "Exit status: 0 " and a word of 54 letters and the full stop make 70
// columns; one letter more moves the status to the next line.
const std::string k54(54, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatusParagraphTest,
    ::testing::Values(
        FillCase{"OneLine", {{0, "done"}, {1, "failed"}}, ",",
                 "Exit status: 0 done, 1 failed.\n"},
        FillCase{"SeparatorBetweenRowsOnly", {{0, "done, or not"}, {1, "failed"}}, ";",
                 "Exit status: 0 done, or not; 1 failed.\n"},
        FillCase{"SeventyColumnsStayOnTheLine", {{0, k54}}, ",",
                 "Exit status: 0 " + k54 + ".\n"},
        FillCase{"SeventyOneMoveTheNumberWithItsWord", {{0, k54 + "x"}}, ",",
                 "Exit status:\n0 " + k54 + "x.\n"},
        // "2" alone would fit behind "failed,"; "2 wrong" does not.
        FillCase{"NumberNotLeftAtTheEndOfALine",
                 {{0, "done (also when NEW was already patched)"},
                  {1, "failed"},
                  {2, "wrong command line"}},
                 ",",
                 "Exit status: 0 done (also when NEW was already patched), 1 failed,\n"
                 "2 wrong command line.\n"},
        FillCase{"LongPhraseBrokenBetweenItsWords",
                 {{0, "done, declined or would apply"},
                  {1, "failed or would not apply"},
                  {2, "an argument not understood"},
                  {3, "already at LEVEL-15.2"},
                  {4, "nothing to undo"}},
                 ";",
                 "Exit status: 0 done, declined or would apply; 1 failed or would not\n"
                 "apply; 2 an argument not understood; 3 already at LEVEL-15.2;\n"
                 "4 nothing to undo.\n"}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return info.param.name; });

}  // namespace
