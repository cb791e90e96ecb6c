// The exit statuses of every tool (tvx, rcbind). Each row names a status,
// gives its number and the phrase by which the help's "Exit status:"
// paragraph explains it; the help is made from these rows, with what each
// tool adds to a phrase (ToolExitStatusHelp in tools/command_line.h). A new
// status is one row here (and its line in the README and the man pages).
#ifndef MENDRO_TOOLS_EXIT_STATUS_H_
#define MENDRO_TOOLS_EXIT_STATUS_H_

#define TOOL_EXIT_STATUSES(ROW)                             \
  ROW(TOOL_EXIT_OK, 0, "done")                              \
  /* a file could not be used, or the work was refused */   \
  ROW(TOOL_EXIT_FAILED, 1, "failed")                        \
  ROW(TOOL_EXIT_USAGE, 2, "wrong command line")

#define TOOL_EXIT_STATUS_CONSTANT(name, number, phrase) \
  constexpr int name = number;
TOOL_EXIT_STATUSES(TOOL_EXIT_STATUS_CONSTANT)
#undef TOOL_EXIT_STATUS_CONSTANT

#endif  // MENDRO_TOOLS_EXIT_STATUS_H_
