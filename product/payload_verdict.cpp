// The payload's verdict (see payload_verdict.h).
#include "product/payload_verdict.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>

#include "product/level_recipe.h"
#include "product/patch_ids.h"
#include "product/patch_row.h"
#include "product/payload_rows.h"
#include "tvx/apply_core.h"
#include "tvx/format.h"
#include "tvx/header_checks.h"
#include "tvx/tvx.h"

namespace {

std::string Hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08" PRIX32, value);
  return text;
}

// "resource 1000 (LUMNAXIS.DLL)", "resource 11000 (LUMNAXIS.DLL from level
// 2)" for a patch from a later earlier level, or "resource 4711" for an id
// of no row.
std::string Resource(uint32_t id, const PayloadPromise& promise) {
  std::string text = "resource " + std::to_string(id);
  int level = FIRST_LEVEL;
  const PayloadRow* row = FindPayloadRow(PAYLOAD_RESOURCE_TYPE, id, promise);
  if (row == nullptr) row = FindPatchRow(PAYLOAD_RESOURCE_TYPE, id, &level, promise);
  if (row == nullptr) return text;
  text += std::string(" (") + row->fileName;
  if (level != FIRST_LEVEL) text += " from level " + std::to_string(level);
  return text + ")";
}

// Why the table promises no resource under a product file's id for
// fromLevel, as the end of "..., but the product table says ...".
std::string NoPatchReason(const PayloadRow& row, int fromLevel, int payloadLevel) {
  const std::string file = row.fileName;
  if (fromLevel == FIRST_LEVEL) return file + " has no patch";
  const int made = RevisionLevel(row.revisions, fromLevel);
  const std::string at = file + " at level " + std::to_string(fromLevel);
  if (made == RevisionLevel(row.revisions, payloadLevel))
    return at + " is already the new revision";
  return at + " is the revision of level " + std::to_string(made) +
         ", whose patch serves it";
}

// A name as the patch stores it, its bytes outside printable ASCII shown
// as \xHH, so that no byte of a patch reaches a console as it is.
std::string Shown(const std::string& name) {
  std::string out = "'";
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "'";
}

// What is wrong with the blocks of a patch that opened, or "".
std::string BlockProblem(TvxBlockFault fault, const TvxHeader& h,
                         const TvxRebuilt& walk, size_t size) {
  switch (fault) {
    case TvxBlockFault::kNone:
      return "";
    case TvxBlockFault::kBlockCount:
      return "claims a NEW of " + std::to_string(h.newSize) + " bytes in " +
             std::to_string(h.blockCount) + " blocks of " +
             std::to_string(h.blockSize) + " bytes: its blocks cannot make it";
    case TvxBlockFault::kDataOffset:
      return "is no whole TVX patch: its literal data do not start where its "
             "control stream ends";
    case TvxBlockFault::kBlocksCut:
      return "is cut short: its blocks end after " + std::to_string(walk.blocks) +
             " of " + std::to_string(h.blockCount) + ", with " +
             std::to_string(walk.size) + " of the " + std::to_string(h.newSize) +
             " bytes of its NEW made";
    case TvxBlockFault::kControlLength:
      return "is no whole TVX patch: its control stream is longer than its "
             "blocks take";
    case TvxBlockFault::kLiteralLength:
      return "is no whole TVX patch: it is " + std::to_string(size) +
             " bytes, but its blocks end at byte " + std::to_string(walk.literalEnd);
  }
  return "";
}

// A patch's OLD and NEW names as stored; false when the patch ends inside
// them.
bool ReadNames(const TvxHeader& h, const unsigned char* data, size_t size,
               std::string* oldName, std::string* newName) {
  const uint64_t oldAt = uint64_t(TVX_HEADER_SIZE) + h.authorLength;
  const uint64_t newAt = oldAt + h.oldNameLength;
  if (newAt + h.newNameLength > size) return false;
  oldName->assign(reinterpret_cast<const char*>(data + oldAt), h.oldNameLength);
  newName->assign(reinterpret_cast<const char*>(data + newAt), h.newNameLength);
  return true;
}

}  // namespace

std::string PatchProblem(const unsigned char* data, size_t size,
                         const char* fileName) {
  TvxMemoryInput input(data, size);
  TvxPatch patch;
  const TvxError read = TvxReadPatchHeader(input, &patch);
  const TvxHeader& h = patch.header;
  if (read == TVX_ERR_VERSION) {
    std::string version(h.version, strnlen(h.version, sizeof h.version));
    return "is a TVX patch of version " + Shown(version) + ", not 1.50";
  }
  if (read != TVX_OK) return "is not a TVX 1.50 patch";
  if (h.passwordCrc != 0)
    return "is password-protected: mendro applies no patch that asks for a "
           "password";
  std::string oldName, newName;
  if (!ReadNames(h, data, size, &oldName, &newName))
    return "is cut short in its header's names";
  if (!IsRowFileName(newName, fileName))
    return "makes " + Shown(newName) + ", not " + fileName;
  if (!IsRowFileName(oldName, fileName))
    return "is made from " + Shown(oldName) + ", not from " + fileName;
  if (!PatchFitsRow(oldName, newName, h.newCrc, fileName))
    return "records NEW checksum " + Hex(h.newCrc) + ", which a missing " +
           fileName + " has too: the update would find no file to install";
  if (h.newSize > TvxMostNewBytesOfControl(h) && h.blockSize >= 1 &&
      h.blockSize <= TVX_MAX_BLOCK_SIZE)
    return "claims a NEW of " + std::to_string(h.newSize) +
           " bytes, more than its control stream of " +
           std::to_string(h.controlLength) + " bytes can describe";
  if (TvxFinishOpeningPatch(input, "", &patch) != TVX_OK)
    return "is no whole TVX patch: its header does not fit its " +
           std::to_string(size) + " bytes (" + TVX_ErrorText(TVX_ERR_BAD_PATCH) + ")";
  TvxRebuildContext context;
  TvxRebuilt walk;
  return BlockProblem(TvxWalkBlocks(context, patch, input, &walk), h, walk, size);
}

namespace {

// The refusal of what is bound `times` times under id, the place the table
// holds for the row's resource from level (a script's: level 1), or ""
// when that is as the table promises.
std::string PlaceProblem(const PayloadSource& source, const PayloadPromise& promise,
                         const PayloadRow& row, int level, uint32_t id, int times) {
  const bool promised =
      row.script || PatchPromised(row.revisions, level, promise.payloadLevel);
  const std::string name = Resource(id, promise);
  if (times == 0) {
    if (!promised) return "";
    return name + " is missing: the product table says " + row.fileName +
           (row.script            ? " is installed from it"
            : level == FIRST_LEVEL ? " has a patch"
                                   : " has a patch from level " + std::to_string(level));
  }
  if (!promised)
    return name + " is bound, but the product table says " +
           NoPatchReason(row, level, promise.payloadLevel);
  if (times > 1) return name + " is bound " + std::to_string(times) + " times";
  std::vector<unsigned char> bytes;
  if (!source.Load(id, &bytes))
    return name + " cannot be loaded: its bytes do not match their checksum";
  if (row.script) return "";
  const std::string problem = PatchProblem(bytes.data(), bytes.size(), row.fileName);
  return problem.empty() ? "" : name + " " + problem;
}

}  // namespace

PayloadVerdict JudgePayload(const PayloadSource& source,
                            const PayloadPromise& promise) {
  PayloadVerdict verdict;
  std::vector<uint32_t> ids;
  std::string why;
  if (!source.Ids(&ids, &why)) {
    verdict.refusals.push_back({false, 0, why});
    return verdict;
  }
  std::map<uint32_t, int> bound;
  for (uint32_t id : ids) ++bound[id];

  // The table's rows first, in its order, each product file's levels in
  // theirs, then the ids of no row.
  for (const PayloadRow& row : promise) {
    const int lastLevel = row.script ? FIRST_LEVEL : promise.payloadLevel - 1;
    for (int level = FIRST_LEVEL; level <= lastLevel; ++level) {
      const uint32_t id = row.script ? row.resourceId : PatchId(row.resourceId, level);
      const auto it = bound.find(id);
      const std::string problem = PlaceProblem(source, promise, row, level, id,
                                               it == bound.end() ? 0 : it->second);
      if (!problem.empty()) verdict.refusals.push_back({true, id, problem});
    }
  }
  int level;
  for (const auto& [id, times] : bound)
    if (FindPayloadRow(PAYLOAD_RESOURCE_TYPE, id, promise) == nullptr &&
        FindPatchRow(PAYLOAD_RESOURCE_TYPE, id, &level, promise) == nullptr)
      verdict.refusals.push_back(
          {true, id,
           Resource(id, promise) + " is bound" +
               (times > 1 ? " " + std::to_string(times) + " times" : "") +
               ", but no row of the product table has that id"});
  return verdict;
}
