// Bound patches proven against the installed revision (see patch_proof.h).
#include "tools/patch_proof.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "product/levels.h"
#include "product/payload_rows.h"
#include "tvx/apply_core.h"
#include "tvx/crc32.h"

namespace {

// NEW of a proof: only its size and checksum matter, and the core gives
// both.
class Discard : public TvxOutput {
 public:
  // Nothing is stored, so a write cannot fail, and a failed proof never has its cause here.
  bool Write(const void*, size_t n) override {
    size += n;
    return true;
  }
  // The sum of all writes, which ProvePatch compares with the size in the patch's header.
  uint64_t size = 0;
};

}  // namespace

// FindPatchRow also reports the level the patch starts from; only ProveAtLevels needs that, so it
// is dropped here.
const char* PatchFileOf(uint32_t type, uint32_t id) {
  int fromLevel;
  const PayloadRow* row = FindPatchRow(type, id, &fromLevel);
  return row != nullptr ? row->fileName : nullptr;
}

const char* ScriptFileOf(uint32_t type, uint32_t id) {
  const PayloadRow* row = FindPayloadRow(type, id);
  return row != nullptr && row->script ? row->fileName : nullptr;
}

// The last condition covers a patch whose OLD and NEW have the same checksum: a file that carries
// it matches OLD as well, so nothing was swapped.
bool MadeSwapped(const TvxHeader& header, uint32_t crc, uint64_t size) {
  return crc == header.newCrc && size == header.newSize && crc != header.oldCrc;
}

std::string SwappedText(const TvxHeader& header, const std::string& patchName,
                        const std::string& fileName) {
  // The text has a fixed length: two checksums of 8 digits and 42 other characters make 58, or 59
  // with the closing NUL.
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
  // The pointer closes the file on every return below. It has to outlive oldInput, which reads
  // through the same handle.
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
  // A run that reports success but wrote another number of bytes than the header promises is
  // turned into an error here, so it ends in the last sentence below.
  if (result == TVX_OK && newOutput.size != opened.header.newSize)
    result = TVX_ERR_NEW_CORRUPT;
  if (result == TVX_OK) return "";
  const std::string reason = std::string(" (") + TVX_ErrorText(result) + ")";
  // A swapped patch also shows up as a wrong OLD, so that case is tried before the general
  // sentence. The apply has already moved the file position, which is why Measure seeks to the
  // start first.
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

bool TakeAgainst(const std::string& argument, LevelFolders* levels, std::string* why) {
  int level = FIRST_LEVEL;
  std::string dir = argument;
  const size_t equals = argument.find('=');
  // Only digits before the first equals sign make a level: "2=/old" is level 2 in /old, while
  // "a=b" is taken whole as a folder name for the first level.
  if (equals != std::string::npos && equals > 0 &&
      argument.find_first_not_of("0123456789") == equals) {
    level = LevelNumber(argument.substr(0, equals).c_str());
    dir = argument.substr(equals + 1);
    if (level < FIRST_LEVEL || level >= PAYLOAD_LEVEL_NUMBER) {
      *why = "--against " + argument + ": level " + argument.substr(0, equals) +
             " is no earlier level of this payload (1 to " +
             std::to_string(PAYLOAD_LEVEL_NUMBER - 1) + ")";
      return false;
    }
  }
  // This runs after the level is settled, so a bare DIR and a "1=DIR" collide too.
  if (levels->count(level) != 0) {
    *why = "--against " + argument + ": level " + std::to_string(level) +
           " is given twice";
    return false;
  }
  // stat follows links, so a link to a folder is accepted. The map is changed only after this last
  // check, and a refused argument leaves it as it was.
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = "--against " + argument + ": not a folder";
    return false;
  }
  (*levels)[level] = dir;
  return true;
}

std::string ProveAtLevels(const void* data, size_t size, uint32_t type, uint32_t id,
                          const LevelFolders& levels, const std::string& where) {
  int fromLevel = 0;
  const PayloadRow* row = FindPatchRow(type, id, &fromLevel);
  if (row == nullptr) return "";
  // Only the level the patch was made from must have a folder. Other levels it serves are proven
  // when their folder is given and passed over otherwise.
  if (levels.count(fromLevel) == 0)
    return where + " is the patch from level " + std::to_string(fromLevel) +
           ", and no --against " + std::to_string(fromLevel) +
           "=DIR gives that level's revision";
  const uint32_t served = LevelsServed(row->revisions, fromLevel, PAYLOAD_LEVEL_NUMBER);
  for (const auto& [level, dir] : levels) {
    // Bit L of served stands for level L: a mask of 6 means levels 1 and 2. The map runs in
    // ascending order, so the sentence returned is that of the lowest level that fails.
    if ((served & (uint32_t(1) << level)) == 0) continue;
    const std::string problem = ProvePatch(data, size, row->fileName, dir, where);
    if (!problem.empty()) return problem;
  }
  return "";
}
