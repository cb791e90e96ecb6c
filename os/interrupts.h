// Interrupts on the host: SIGINT, SIGTERM and SIGHUP noted instead of
// acted on, for the program to stop at a safe point of its own. What the
// program sees of it is OsQueryInterrupt (host_calls.h).
#ifndef MENDRO_OS_INTERRUPTS_H_
#define MENDRO_OS_INTERRUPTS_H_

// From now on the three signals are noted (the first one only), unless the
// process was started with one ignored, which stays ignored. They no longer
// restart the call they cut short: a wait ends with EINTR. Once one is
// noted, standard input reads from /dev/null, so that a read of the console
// that has not begun yet ends at once. Called by OsStartProcess.
void OsCatchInterrupts();

// The signal noted, 0 when none. Safe to call at any time.
int OsInterruptSignal();

#endif  // MENDRO_OS_INTERRUPTS_H_
