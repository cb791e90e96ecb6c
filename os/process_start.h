// What the host does for a process before the program's own first step.
#ifndef MENDRO_OS_PROCESS_START_H_
#define MENDRO_OS_PROCESS_START_H_

// Standard input, output and error are the console's and never the
// layer's own: a closed one is opened on /dev/null (input for reading,
// output and error for writing), so no file that the layer opens later
// takes descriptor 0, 1 or 2 and is read as the console's input or written
// as its output. SIGPIPE is ignored: a console that goes away (a closed
// pipe) shows as a failed write, which the program passes by, and never
// ends the process. Interrupts are noted from here on, not acted on (see
// OsQueryInterrupt in host_calls.h). Call first, before anything is opened.
void OsStartProcess();

#endif  // MENDRO_OS_PROCESS_START_H_
