// Bound patches proven against the installed revision (see patch_proof.h).
#include "tools/patch_proof.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "product/payload_rows.h"
#include "tvx/apply_core.h"

namespace {

// NEW of a proof: only its size and checksum matter, and the core gives
// both.
class Discard : public TvxOutput {
 public:
  bool Write(const void*, size_t n) override {
    size += n;
    return true;
  }
  uint64_t size = 0;
};

}  // namespace

const char* PatchFileOf(uint32_t type, uint32_t id) {
  const PayloadRow* row = FindPayloadRow(type, id);
  return row != nullptr && !row->script ? row->fileName : nullptr;
}

const char* ScriptFileOf(uint32_t type, uint32_t id) {
  const PayloadRow* row = FindPayloadRow(type, id);
  return row != nullptr && row->script ? row->fileName : nullptr;
}

std::string ProvePatch(const void* data, size_t size, const char* fileName,
                       const std::string& installedDir,
                       const std::string& where) {
  const std::string oldPath = installedDir + "/" + fileName;
  // A plain host file: the build and rcbind name host paths, and take
  // none of the host layer's OS/2 semantics (rcbind must carry no resource
  // layer of its own).
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> old(
      std::fopen(oldPath.c_str(), "rb"), std::fclose);
  if (!old)
    return std::string(TVX_ErrorText(TVX_ERR_OPEN_OLD)) + " " + oldPath +
           " (" + std::strerror(errno) + "): " + where +
           " cannot be proven against the installed revision";
  TvxMemoryInput patch(data, size);
  TvxFileInput oldInput(old.get(), 0);
  Discard newOutput;
  TvxRebuildContext context;
  TvxPatch opened;
  TvxError result = TvxApplyStreams(context, patch, oldInput, newOutput, "",
                                    TvxProgress(), &opened);
  if (result == TVX_OK && newOutput.size != opened.header.newSize)
    result = TVX_ERR_NEW_CORRUPT;
  if (result == TVX_OK) return "";
  const std::string reason = std::string(" (") + TVX_ErrorText(result) + ")";
  if (result == TVX_ERR_WRONG_OLD)
    return "OLD file does not match: " + where +
           " was made from another revision than " + oldPath + reason;
  return where + " does not rebuild " + fileName + " from " + oldPath +
         reason;
}
