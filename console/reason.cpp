#include "console/reason.h"

#include <cerrno>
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

namespace {

// A refusal of access to a FIFO, a device or a socket in a file's place is
// told as what stands there: "" when `path` holds no such file.
std::string SpecialFileReason(PCSZ path) {
  switch (OsSpecialFileAt(path)) {
    case SpecialFile::kFifo:
      return MSG_REASON_FIFO;
    case SpecialFile::kDevice:
      return MSG_REASON_DEVICE;
    case SpecialFile::kSocket:
      return MSG_REASON_SOCKET;
    case SpecialFile::kNone:
      break;
  }
  return "";
}

}  // namespace

void ReportFailure(PCSZ path, APIRET rc) {
  const std::string special = rc == ERROR_ACCESS_DENIED ? SpecialFileReason(path) : "";
  ReportPathReason(path, special.empty() ? OsFailureText(rc) : special);
}

void ReportErrno(PCSZ path, int error) {
  const std::string special = error == EACCES ? SpecialFileReason(path) : "";
  ReportPathReason(path, special.empty() ? std::strerror(error) : special);
}
