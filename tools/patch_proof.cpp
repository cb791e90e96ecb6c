// Bound patches proven against the installed revision (see patch_proof.h).
#include "tools/patch_proof.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "product/payload_rows.h"
#include "tvx/apply_core.h"
#include "tvx/crc32.h"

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
  int fromLevel;
  const PayloadRow* row = FindPatchRow(type, id, &fromLevel);
  return row != nullptr ? row->fileName : nullptr;
}

const char* ScriptFileOf(uint32_t type, uint32_t id) {
  const PayloadRow* row = FindPayloadRow(type, id);
  return row != nullptr && row->script ? row->fileName : nullptr;
}

bool MadeSwapped(const TvxHeader& header, uint32_t crc, uint64_t size) {
  return crc == header.newCrc && size == header.newSize && crc != header.oldCrc;
}

std::string SwappedText(const TvxHeader& header, const std::string& patchName,
                        const std::string& fileName) {
  char crcs[64];
  std::snprintf(crcs, sizeof crcs, " (CRC-32 %08lX) from another revision (CRC-32 %08lX)",
                static_cast<unsigned long>(header.newCrc),
                static_cast<unsigned long>(header.oldCrc));
  return "OLD and NEW swapped: " + patchName + " builds " + fileName + crcs;
}

namespace {

// The CRC-32 and size of the whole of f, read from its start.
void Measure(std::FILE* f, uint32_t* crc, uint64_t* size) {
  *crc = std::fseek(f, 0, SEEK_SET) == 0 ? Crc32Stream(0, f) : 0;
  *size = std::fseek(f, 0, SEEK_END) == 0 ? uint64_t(std::ftell(f)) : 0;
}

}  // namespace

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
  if (result == TVX_ERR_WRONG_OLD) {
    uint32_t crc;
    uint64_t installedSize;
    Measure(old.get(), &crc, &installedSize);
    if (MadeSwapped(opened.header, crc, installedSize))
      return SwappedText(opened.header, where, oldPath) + reason;
  }
  if (result == TVX_ERR_WRONG_OLD)
    return "OLD file does not match: " + where +
           " was made from another revision than " + oldPath + reason;
  return where + " does not rebuild " + fileName + " from " + oldPath +
         reason;
}
