// Safe points: the moments between two files at which a phase may stop for
// an interrupt without leaving a line of output or a file half done.
#ifndef MENDRO_PHASES_SAFE_POINT_H_
#define MENDRO_PHASES_SAFE_POINT_H_

// True when an interrupt has come (OsQueryInterrupt): the phase stops here
// and returns 0 without a message of its own. The run then tells where
// the stop leaves the installation.
bool StopForInterrupt();

#endif  // MENDRO_PHASES_SAFE_POINT_H_
