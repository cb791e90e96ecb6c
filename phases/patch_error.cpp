#include "phases/patch_error.h"

#include "console/log.h"
#include "console/messages.h"

void ReportPatchError(int code, const std::string& patchPath, const char* engineText) {
  LogPrintf(MSG_PATCH_ERROR);
  LogPrintf(MSG_PATCH_ERROR_BLOCK, code, patchPath.c_str(), engineText);
}
