// The system's reasons, one line each on standard error, beside the
// program's own texts on standard output and in the log, which stay as
// they are.
#ifndef MENDRO_CONSOLE_REASON_H_
#define MENDRO_CONSOLE_REASON_H_

#include <string>

#include "os/os2.h"

// "mendro: TEXT", on standard error and, once the log path is set, in the
// log.
void ReportReason(const std::string& text);

// "mendro: HOST: REASON", with the host path the OS/2 path lands on.
void ReportPathReason(PCSZ path, const std::string& reason);

// The same for a call of the OS/2 layer on `path` that has just failed with
// rc, or for a stream call that has just failed with the C library's
// errno `error`.
void ReportFailure(PCSZ path, APIRET rc);
void ReportErrno(PCSZ path, int error);

#endif  // MENDRO_CONSOLE_REASON_H_
