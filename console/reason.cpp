/*
 * Turns paths and error codes into text, all funnelled through ReportReason to stderr.
 */
#include "console/reason.h"

#include <cstdio>
#include <cstring>

#include "os/host_reason.h"

void ReportReason(const std::string& text) {
  std::fprintf(stderr, "mendro: %s\n", text.c_str());
  std::fflush(stderr);
}

void ReportPathReason(PCSZ path, const std::string& reason) {
  ReportReason(OsHostPathText(path) + ": " + reason);
}

void ReportFailure(PCSZ path, APIRET rc) { ReportPathReason(path, OsFailureText(rc)); }

// The error comes in as an argument, so later calls that change errno cannot alter the reason.
void ReportErrno(PCSZ path, int error) { ReportPathReason(path, std::strerror(error)); }
