// Check mode's report: where the installation stands (phases/assess.h),
// one line per product file and script, the markers, the write access, the
// reasons that keep the update from applying, and the verdict. Nothing
// here writes anything anywhere.
#ifndef MENDRO_PHASES_CHECK_MODE_H_
#define MENDRO_PHASES_CHECK_MODE_H_

#include "phases/run_state.h"

enum class CheckVerdict {
  kWouldApply,     // the update would run to its end
  kWouldNotApply,  // it would stop, or could not write
  kAtLevel,        // it has nothing to do
  kInterrupted,    // an interrupt stopped the check between two lines
};

// Prints a heading and one line per product file and script (installed
// revision, already new, missing, unknown revision with the CRC found,
// busy, damaged in this mendro, no patch necessary), the notes of an
// update or undo unfinished and of another run at work, then whether the
// installation directory (and a backup directory left by an earlier run)
// can be written, and the reasons why the update would not apply, with
// the system's on standard error. Returns the verdict, which the caller
// prints. Uses run.assessment, made first when the run has not. An
// interrupt stops it between two lines.
CheckVerdict CheckFileSet(RunState& run);

// 1 when the update has nothing to do (Standing::kAtLevel of the run's
// assessment, made first when the run has not). Prints nothing.
int InstallationAtLevel(RunState& run);

#endif  // MENDRO_PHASES_CHECK_MODE_H_
