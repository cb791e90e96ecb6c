#include "phases/patch_error.h"

#include "console/log.h"
#include "console/messages.h"
#include "tvx/tvx.h"

void ReportPatchError(int code, const std::string& patchPath, const char* engineText) {
  LogPrintf(MSG_PATCH_ERROR);
  LogPrintf(MSG_PATCH_ERROR_BLOCK, code, patchPath.c_str(), engineText);
}

void ReportUnreadablePatchHead(const ManagedFile& row, int16_t headResult) {
  if (headResult != TVX_HEAD_BAD_MAGIC && headResult != TVX_HEAD_BAD_VERSION) return;
  LogPrintf(MSG_PAYLOAD_NOT_TVX, row.fileName, static_cast<long>(row.resourceId));
}
