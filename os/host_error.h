// The host error behind the result code that a call of this layer has just
// returned: ResultFromErrno (os/host_path.h) records each error it turns
// into a result code, and OsFailureText (os/host_reason.h) reads it back
// to give the host's own reason for that code.
#ifndef MENDRO_OS_HOST_ERROR_H_
#define MENDRO_OS_HOST_ERROR_H_

// Records the host error that a call of this layer has just turned into a
// result code.
void OsNoteHostError(int error);

// The host error recorded last; 0 when none was.
int OsLastHostError();

#endif  // MENDRO_OS_HOST_ERROR_H_
