// Console input read as a text-mode stream reads it, and input that cannot
// be read taken as its end. Each case replaces standard input in a child
// process.
#include "console/console_input.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// Reads the file `input` as standard input to its end; exits 0 when the
// characters read are `want` and the input then counts as ended.
void ExpectCharacters(const std::string& input, const std::vector<int>& want) {
  if (std::freopen(input.c_str(), "r", stdin) == nullptr) _exit(3);
  std::vector<int> got;
  for (int c; (c = ReadConsoleChar()) != EOF;) got.push_back(c);
  _exit(got == want && ConsoleInputEnded() ? 0 : 1);
}

TEST(ConsoleInputDeathTest, CarriageReturnBeforeLineFeedIsDropped) {
  TempDir tmp;
  const std::string input = tmp.Write("input", "y\r\n\r\nx");
  EXPECT_EXIT(ExpectCharacters(input, {'y', '\n', '\n', 'x'}),
              ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleInputDeathTest, CarriageReturnAloneStaysWithWhatFollows) {
  TempDir tmp;
  const std::string input = tmp.Write("input", "a\rb\r\r\n\r");
  EXPECT_EXIT(ExpectCharacters(input, {'a', '\r', 'b', '\r', '\n', '\r'}),
              ::testing::ExitedWithCode(0), "");
}

// A directory as standard input: every read fails, and that is the end.
void ReadADirectory() {
  if (std::freopen("/", "r", stdin) == nullptr) _exit(3);
  bool ended = ReadConsoleChar() == EOF && ConsoleInputEnded();
  _exit(ended ? 0 : 1);
}

TEST(ConsoleInputDeathTest, UnreadableInputIsTheEnd) {
  EXPECT_EXIT(ReadADirectory(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
