// Console input read as a text-mode stream reads it, and input that cannot
// be read taken as its end. Each case replaces standard input in a child
// process.
#include "update/console_input.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Reads standard input to its end; exits 0 when the characters read are
// `want` and the input then counts as ended.
void ExpectCharacters(const char* input, const std::vector<int>& want) {
  char path[] = "/tmp/mendro-consoleXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, input, std::char_traits<char>::length(input)) < 0) _exit(2);
  close(fd);
  if (std::freopen(path, "r", stdin) == nullptr) _exit(3);
  unlink(path);
  std::vector<int> got;
  for (int c; (c = ReadConsoleChar()) != EOF;) got.push_back(c);
  _exit(got == want && ConsoleInputEnded() ? 0 : 1);
}

TEST(ConsoleInputDeathTest, CarriageReturnBeforeLineFeedIsDropped) {
  EXPECT_EXIT(ExpectCharacters("y\r\n\r\nx", {'y', '\n', '\n', 'x'}),
              ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleInputDeathTest, CarriageReturnAloneStaysWithWhatFollows) {
  EXPECT_EXIT(ExpectCharacters("a\rb\r\r\n\r", {'a', '\r', 'b', '\r', '\n', '\r'}),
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
