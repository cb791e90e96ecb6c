// How a run that stops before the update is finished ends: it says where
// the installation stands and what finishes the update, on the console and
// in the log, after the texts of the step that stopped it.
#ifndef MENDRO_UPDATE_STOP_REPORT_H_
#define MENDRO_UPDATE_STOP_REPORT_H_

// The signal of the interrupt noted so far (SIGINT 2, SIGTERM 15, SIGHUP 1),
// 0 when none.
int InterruptSignal();

// After a failure that left every installed file as it was.
void PrintNothingChanged();

// After a failure that left the update unfinished (the marker is there):
// running the update again finishes it.
void PrintRunAgain();

// An interrupt stopped the run. `unfinished`: the update is marked
// unfinished (a file was replaced, by this run or by an earlier one);
// `placed` of `total` files were put in place by this run.
void PrintInterrupted(bool unfinished, int placed, int total);

#endif  // MENDRO_UPDATE_STOP_REPORT_H_
