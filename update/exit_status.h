// mendro's exit statuses, for every mode. Each row names a status, gives
// its number and the phrase by which the usage's "Exit status:" paragraph
// explains it; the usage is made from these rows. A new status is one row
// here (and its line in the README's table and the man page).
#ifndef MENDRO_UPDATE_EXIT_STATUS_H_
#define MENDRO_UPDATE_EXIT_STATUS_H_

#include "product/levels.h"

#define MENDRO_EXIT_STATUSES(ROW)                                 \
  /* updated, declined, would apply, help or version */           \
  ROW(EXIT_DONE, 0, "done, declined or would apply")              \
  /* a check or a phase failed; would not apply; undo refused */  \
  ROW(EXIT_FAILED, 1, "failed or would not apply")                \
  /* an argument the program does not understand */               \
  ROW(EXIT_USAGE, 2, "an argument not understood")                \
  /* already at the level: nothing to do */                       \
  ROW(EXIT_AT_LEVEL, 3, "already at " MENDRO_LEVEL_NAME)          \
  /* /R: no file is at the level, no undo begun */                \
  ROW(EXIT_NOTHING_TO_UNDO, 4, "nothing to undo")

enum ExitStatus {
#define MENDRO_EXIT_STATUS_ENUM(name, number, phrase) name = number,
  MENDRO_EXIT_STATUSES(MENDRO_EXIT_STATUS_ENUM)
#undef MENDRO_EXIT_STATUS_ENUM
};

// A run that an interrupt stopped exits with 128 plus the signal's number,
// as a shell reports a process that the signal ended: 130 for SIGINT, 143
// for SIGTERM, 129 for SIGHUP.
constexpr int INTERRUPTED_EXIT_BASE = 128;
constexpr int InterruptedExitStatus(int signal) {
  return INTERRUPTED_EXIT_BASE + signal;
}

#endif  // MENDRO_UPDATE_EXIT_STATUS_H_
