// The strings of a patch as stored (see patch_strings.h).
#include "tools/patch_strings.h"

#include <cstring>

// Cuts the four strings out of the bytes behind a patch header, in stored order, by the header's
// lengths; the in-memory reader checks size and magic first, then hands over here.
bool SplitPatchStrings(const TvxHeader& h, const unsigned char* after,
                       size_t size, PatchStrings* out) {
  *out = PatchStrings();
  const size_t lengths[] = {h.authorLength, h.oldNameLength, h.newNameLength,
                            h.commentLength};
  std::string* fields[] = {&out->author, &out->oldName, &out->newName,
                           &out->comment};
  size_t at = 0;
  for (size_t i = 0; i < 4; ++i) {
    // Since at never passes size, the subtraction cannot wrap: with size 10 and at 8, a length of
    // 3 exceeds the 2 left and fails.
    if (lengths[i] > size - at) {
      *out = PatchStrings();
      return false;
    }
    fields[i]->assign(reinterpret_cast<const char*>(after + at), lengths[i]);
    at += lengths[i];
  }
  return true;
}

bool ReadPatchStrings(const unsigned char* data, size_t size,
                      TvxHeader* header, PatchStrings* out) {
  *out = PatchStrings();
  *header = TvxHeader();
  if (size < TVX_HEADER_SIZE) return false;
  TvxHeaderDecode(data, header);
  if (std::memcmp(data + TVX_OFS_MAGIC, "TVX\0" "1.50\0", 9) != 0) return false;
  return SplitPatchStrings(*header, data + TVX_HEADER_SIZE,
                           size - TVX_HEADER_SIZE, out);
}
