/*
 * Turns OLD and NEW, both in memory, into the three runs of bytes that make up a patch: head,
 * control stream and literal data. Options are checked first, since the later steps narrow string
 * lengths and divide by the block size without checking again. The block size is then settled, the
 * planner fills control and literal, the control bytes are keyed, and the header comes last
 * because it records lengths known only by then. The buffer form joins the three parts into one
 * vector, while callers of BuildParts can write them out one after another.
 */
#include "tvx/builder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tvx/block_planner.h"
#include "tvx/block_size_choice.h"
#include "tvx/crc32.h"
#include "tvx/format.h"
#include "tvx/patch_parts.h"

namespace tvx_builder {

namespace {

// The password as the engine keeps it: up to its first NUL, at most 127
// characters.
std::string EnginePassword(const std::string& text) {
  std::string kept(text.c_str());
  if (kept.size() > 127) kept.resize(127);
  return kept;
}

}  // namespace

// BuildParts relies on these limits, so every caller must pass this check first. The first failing
// option sets the message and ends the check.
bool CheckOptions(const TvxBuildOptions& o, std::string* error) {
  if (!o.chooseBlockSize &&
      (o.blockSize < 1 || o.blockSize > TVX_MAX_BLOCK_SIZE)) {
    *error = "block size must be 1 to 256";
    return false;
  }
  struct {
    const std::string& text;
    size_t limit;
    const char* what;
  } strings[] = {{o.author, 255, "author"},
                 {o.oldName, 255, "OLD name"},
                 {o.newName, 255, "NEW name"},
                 {o.comment, TVX_MAX_COMMENT, "comment"}};
  for (const auto& s : strings) {
    if (s.text.size() > s.limit) {
      *error = std::string(s.what) + " longer than " +
               std::to_string(s.limit) + " bytes";
      return false;
    }
  }
  std::string password = EnginePassword(o.password);
  // An empty password is let through, as it means that none is wanted.
  if (!password.empty() && Crc32String(password.c_str()) == 0) {
    // The engine takes a checksum of 0 for "no password": such a patch
    // would open without it.
    *error = "this password has the checksum 0, which means no password; "
             "choose another";
    return false;
  }
  return true;
}


// May throw std::bad_alloc, which the caller must catch. After a false return, *parts and *stats
// can already be partly filled.
bool BuildParts(const unsigned char* oldData, size_t oldSize,
                const unsigned char* newData, size_t newSize,
                const TvxBuildOptions& o, PatchParts* parts,
                TvxBuildStats* stats, std::string* error) {
  if (uint64_t(newSize) > 0xFFFFFFFFu) {
    *error = "NEW file too large for the patch format";
    return false;
  }
  // OLD's index is built only if a block needs a jump, once for the choice
  // of size and the patch.
  LazyJumpIndex index(oldData, oldSize);
  // The choice of size may have planned all of NEW in the size it chose:
  // the patch then takes the jumps weighed there.
  PlannedJumps planned;
  const unsigned blockSize =
      o.chooseBlockSize ? ChooseBlockSize(oldData, oldSize, newData, newSize,
                                          &index, &planned)
                        : o.blockSize;
  // Rounds up, in 64 bits so that the sum cannot wrap: 150 bytes in blocks of 7 give 156 / 7 = 22,
  // the last block holding 3 bytes. An empty NEW gives 0.
  const uint64_t blocks = (uint64_t(newSize) + blockSize - 1) / blockSize;
  // The added one is the final empty block. With block size 1, a NEW of 0xFFFFFFFF bytes passes
  // the size check above but fails here.
  if (blocks + 1 > 0xFFFFFFFFu) {
    *error = "NEW file too large for the patch format";
    return false;
  }
  BlockPlanner planner(oldData, oldSize, newData, newSize, blockSize, &index);
  planner.ReportTo(o.progress);
  // A planned size of 0 means no jumps were kept; it never equals blockSize, which is at least 1,
  // so Run then weighs the jumps itself.
  if (planned.blockSize == blockSize)
    planner.Replay(planned.jumps);
  else
    planner.Run();
  parts->control = planner.TakeControl();
  parts->literal = planner.TakeLiteral();
  *stats = planner.stats();

  const std::string password = EnginePassword(o.password);
  const unsigned char key =
      static_cast<unsigned char>(NameHash(password.c_str()));
  // Only the control stream is keyed; head and literal data stay plain. XOR keeps the length, so
  // the offsets below are unaffected.
  for (unsigned char& b : parts->control) b ^= key;

  const uint64_t strings = o.author.size() + o.oldName.size() +
                           o.newName.size() + o.comment.size();
  const uint64_t dataOffset =
      TVX_HEADER_SIZE + strings + parts->control.size();
  // The control length is part of this sum, so the check also covers its narrowing to 32 bits
  // below.
  if (dataOffset > 0xFFFFFFFFu) {
    *error = "control stream too large for the patch format";
    return false;
  }

  TvxHeader h{};
  std::memcpy(h.magic, "TVX", sizeof h.magic);
  std::memcpy(h.version, "1.50", sizeof h.version);
  // Fits in a byte only because CheckOptions caps the string at 255; 256 would be stored as 0 and
  // shift where a reader finds everything after it.
  h.authorLength = static_cast<uint8_t>(o.author.size());
  h.oldCrc = Crc32Buffer(0, oldData, oldSize);
  h.oldNameLength = static_cast<uint8_t>(o.oldName.size());
  h.newWriteTime = o.newWriteTime.value_or(0);
  // With only a write time given, both times are that one; with neither, both are 0.
  h.newAccessTime = o.newAccessTime.value_or(h.newWriteTime);
  h.spareTime = h.newWriteTime;
  h.newCrc = Crc32Buffer(0, newData, newSize);
  h.newNameLength = static_cast<uint8_t>(o.newName.size());
  h.blockSize = static_cast<uint16_t>(blockSize);
  h.newSize = uint32_t(newSize);
  h.controlLength = uint32_t(parts->control.size());
  h.blockCount = uint32_t(blocks + 1);
  h.dataOffset = uint32_t(dataOffset);
  h.commentLength = static_cast<uint16_t>(o.comment.size());
  h.passwordCrc = Crc32String(password.c_str());
  // NUL padded, with at least one NUL at the end.
  std::memcpy(h.builderText, o.builderText.data(),
              std::min(o.builderText.size(), sizeof h.builderText - 1));
  parts->head.resize(TVX_HEADER_SIZE);
  TvxHeaderEncode(h, parts->head.data());
  for (const std::string* s : {&o.author, &o.oldName, &o.newName, &o.comment})
    parts->head.insert(parts->head.end(), s->begin(), s->end());

  // These fields must be set after the planner's stats are copied in, since that assignment
  // replaces the whole struct.
  stats->blockSize = blockSize;
  stats->oldSize = oldSize;
  stats->blockCount = uint32_t(blocks + 1);
  stats->controlLength = uint32_t(parts->control.size());
  stats->literalLength = uint32_t(parts->literal.size());
  stats->patchSize = dataOffset + parts->literal.size();
  return true;
}

}  // namespace tvx_builder

bool TvxBuild(const unsigned char* oldData, size_t oldSize,
              const unsigned char* newData, size_t newSize,
              const TvxBuildOptions& options, std::vector<unsigned char>* patch,
              TvxBuildStats* stats, std::string* error) {
  // Emptied before the first check, so that every failure leaves no old patch behind.
  patch->clear();
  if (!tvx_builder::CheckOptions(options, error)) return false;
  TvxBuildStats local;
  try {
    tvx_builder::PatchParts parts;
    if (!tvx_builder::BuildParts(oldData, oldSize, newData, newSize, options, &parts,
                    stats ? stats : &local, error))
      return false;
    // Reserving the full size first lets the three inserts run without reallocating.
    patch->reserve(parts.head.size() + parts.control.size() +
                   parts.literal.size());
    for (const auto* part : {&parts.head, &parts.control, &parts.literal})
      patch->insert(patch->end(), part->begin(), part->end());
  } catch (const std::bad_alloc&) {
    patch->clear();
    *error = "out of memory";
    return false;
  }
  return true;
}

