// What `tvx info` measures of a patch (tools/patch_extent.h), held against
// what the applier's core decodes from the same patch.
//
// Input: a patch. Its magic, version and password are set so that the
// core opens it, and its block size is taken into 1 to 256; the rest is
// the fuzzer's. OLD is all zeros and long enough for every jump, so only
// the patch itself can end the decoding early.
// When info finds the patch whole, the core must decode every block; when
// it finds literal data missing, the core must stop short of NEW.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/patch_extent.h"
#include "tvx/apply_core.h"
#include "tvx/format.h"

namespace {

// OLD of zeros, as long as jumps reach and copies run on from there.
class ZeroOld : public TvxInput {
 public:
  size_t ReadAt(uint64_t pos, void* dst, size_t n) override {
    if (pos >= kSize) return 0;
    if (n > kSize - pos) n = size_t(kSize - pos);
    std::memset(dst, 0, n);
    return n;
  }
  int64_t Size() override { return int64_t(kSize); }
  static constexpr uint64_t kSize = TVX_JUMP_REACH + (uint64_t(1) << 24);
};

class CountOnly : public TvxOutput {
 public:
  bool Write(const void*, size_t) override { return true; }
};

// NEW bytes the most a patch of this header decodes: blockCount blocks,
// none past newSize.
uint64_t AllBlocks(const TvxHeader& h) {
  const uint64_t most = uint64_t(h.blockCount) * h.blockSize;
  return most < h.newSize ? most : h.newSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < TVX_HEADER_SIZE) return 0;
  std::vector<unsigned char> patch(data, data + size);
  std::memcpy(patch.data() + TVX_OFS_MAGIC, "TVX\0" "1.50\0", 9);
  std::memset(patch.data() + TVX_OFS_PASSWORD_CRC, 0, 4);
  TvxHeader h;
  TvxHeaderDecode(patch.data(), &h);
  const uint16_t blockSize = uint16_t(h.blockSize % TVX_MAX_BLOCK_SIZE + 1);
  patch[TVX_OFS_BLOCK_SIZE] = uint8_t(blockSize);
  patch[TVX_OFS_BLOCK_SIZE + 1] = uint8_t(blockSize >> 8);
  // A NEW of some MiB decodes in milliseconds; more teaches nothing new.
  if (h.newSize > (1u << 22)) return 0;

  TvxMemoryInput input(patch.data(), patch.size());
  TvxPatch opened;
  if (TvxOpenPatch(input, "", &opened) != TVX_OK) return 0;

  int fd = memfd_create("patch", 0);
  if (fd < 0 || write(fd, patch.data(), patch.size()) != ssize_t(patch.size()))
    std::abort();
  std::FILE* f = fdopen(fd, "rb");
  PatchExtent extent;
  std::string error;
  if (f == nullptr || !MeasurePatch(f, opened.header, 0, &extent, &error))
    std::abort();
  std::fclose(f);

  ZeroOld old;
  TvxOldHead head;
  CountOnly out;
  TvxRebuildContext context;
  TvxRebuilt rebuilt;
  if (TvxRebuild(context, opened, input, old, head, out, TvxProgress(),
                 &rebuilt) != TVX_OK)
    std::abort();
  const uint64_t all = AllBlocks(opened.header);
  if (extent.shortfall.empty() && extent.literalCounted && rebuilt.size != all)
    std::abort();
  if (extent.shortfall.rfind("literal data cut", 0) == 0 && extent.literalCounted &&
      rebuilt.size >= all)
    std::abort();
  return 0;
}
