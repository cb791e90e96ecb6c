// Console input, read the way a text-mode stream reads it: a carriage
// return followed by a line feed reads as the line feed alone, so a line
// typed or piped with CR LF ends as one typed with LF. A carriage return
// on its own stays a carriage return.
#ifndef MENDRO_CONSOLE_CONSOLE_INPUT_H_
#define MENDRO_CONSOLE_CONSOLE_INPUT_H_

// The next character of standard input, 0..255, or EOF when none can be
// read: at end of input, and also when standard input cannot be read at
// all (a read error, a directory, a descriptor not open for reading), since
// then nobody can answer.
int ReadConsoleChar();

// True once standard input has ended or failed: every later read gives EOF.
bool ConsoleInputEnded();

#endif  // MENDRO_CONSOLE_CONSOLE_INPUT_H_
