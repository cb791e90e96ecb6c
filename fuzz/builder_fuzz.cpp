// The patch builder on arbitrary OLD and NEW, each patch taken back
// through the plain reference decoder and the applier's core, and
// measured as `tvx info` measures it.
//
// Input: the block size (0: the builder chooses), one byte of flags, two
// bytes of OLD's length (little-endian, taken modulo what is left), OLD,
// then NEW. flag 1: a password.
// Every build must succeed and keep the layout rules: the reference
// decoder and the core rebuild NEW exactly, and the file ends where the
// literal data its blocks take end.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/patch_extent.h"
#include "tvx/apply_core.h"
#include "tvx/builder.h"
#include "tvx/testing/reference_decoder.h"

namespace {

// The patch as a file, which the measurement reads as tvx info does.
PatchExtent Measure(const std::vector<unsigned char>& patch, const TvxHeader& h,
                    int key) {
  PatchExtent extent;
  int fd = memfd_create("patch", 0);
  if (fd < 0) std::abort();
  if (write(fd, patch.data(), patch.size()) != ssize_t(patch.size())) std::abort();
  std::FILE* f = fdopen(fd, "rb");
  std::string error;
  if (f == nullptr || !MeasurePatch(f, h, key, &extent, &error)) std::abort();
  std::fclose(f);
  return extent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  TvxBuildOptions options;
  options.chooseBlockSize = data[0] == 0;
  options.blockSize = data[0] == 0 ? 4 : data[0];
  if (data[1] & 1) options.password = "pw";
  const size_t oldSize = (size_t(data[2]) | size_t(data[3]) << 8) % (size - 4 + 1);
  const unsigned char* old = data + 4;
  const unsigned char* neu = old + oldSize;
  const size_t newSize = size - 4 - oldSize;

  std::vector<unsigned char> patch;
  std::string error;
  if (!TvxBuild(old, oldSize, neu, newSize, options, &patch, nullptr, &error))
    std::abort();
  const std::string patchText(patch.begin(), patch.end());
  const std::string oldText(reinterpret_cast<const char*>(old), oldSize);
  const std::string newText(reinterpret_cast<const char*>(neu), newSize);
  if (ReferenceDecode(patchText, oldText, options.password) != newText) std::abort();

  TvxMemoryInput patchInput(patch.data(), patch.size());
  TvxMemoryInput oldInput(old, oldSize);
  TvxStringOutput out;
  TvxRebuildContext context;
  TvxPatch opened;
  if (TvxApplyStreams(context, patchInput, oldInput, out,
                      options.password.c_str(), TvxProgress(),
                      &opened) != TVX_OK ||
      out.bytes != newText)
    std::abort();

  const TvxHeader& h = opened.header;
  const PatchExtent extent = Measure(patch, h, opened.key);
  if (!extent.shortfall.empty() || !extent.literalCounted ||
      h.dataOffset + extent.literalTaken != patch.size() ||
      h.dataOffset != TvxControlOffset(h) + h.controlLength ||
      h.blockCount != (newSize + h.blockSize - 1) / h.blockSize + 1)
    std::abort();
  return 0;
}
