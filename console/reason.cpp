#include "console/reason.h"

#include <cstdio>
#include <cstring>

#include "console/log.h"
#include "console/messages.h"
#include "os/host_reason.h"

void ReportReason(const std::string& text) {
  const int n = std::snprintf(nullptr, 0, MSG_REASON, text.c_str());
  std::string line(n > 0 ? size_t(n) + 1 : 1, '\0');
  std::snprintf(&line[0], line.size(), MSG_REASON, text.c_str());
  line.resize(n > 0 ? size_t(n) : 0);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  LogReason(line);
}

void ReportPathReason(PCSZ path, const std::string& reason) {
  ReportReason(MSG_PATH_REASON(OsHostPathText(path), reason));
}

void ReportFailure(PCSZ path, APIRET rc) { ReportPathReason(path, OsFailureText(rc)); }

void ReportErrno(PCSZ path, int error) { ReportPathReason(path, std::strerror(error)); }
