/*
 * Folds CR LF from stdin into LF with one character of lookahead.
 */
#include "console/console_input.h"

#include <cstdio>

int ReadConsoleChar() {
  int c = std::getchar();
  if (c != '\r') return c;
  int next = std::getchar();
  if (next == '\n') return next;
  // In CR CR LF, the second CR goes back and still meets its LF.
  if (next != EOF) std::ungetc(next, stdin);
  return c;
}

bool ConsoleInputEnded() { return std::feof(stdin) || std::ferror(stdin); }
