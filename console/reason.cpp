#include "console/reason.h"

#include <cstdio>
#include <cstring>

#include "console/messages.h"
#include "os/host_reason.h"

void ReportReason(const std::string& text) {
  std::fprintf(stderr, MSG_REASON, text.c_str());
  std::fflush(stderr);
}

void ReportPathReason(PCSZ path, const std::string& reason) {
  ReportReason(MSG_PATH_REASON(OsHostPathText(path), reason));
}

void ReportFailure(PCSZ path, APIRET rc) { ReportPathReason(path, OsFailureText(rc)); }

void ReportErrno(PCSZ path, int error) { ReportPathReason(path, std::strerror(error)); }
