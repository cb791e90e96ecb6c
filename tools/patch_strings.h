// The four strings of a TVX patch as they are stored: each exactly as long
// as its header says, embedded NUL bytes kept. The engine's record
// (TvxHeadInfo) ends each at its first NUL; the tools show and compare
// what the patch really holds.
#ifndef MENDRO_TOOLS_PATCH_STRINGS_H_
#define MENDRO_TOOLS_PATCH_STRINGS_H_

#include <cstddef>
#include <string>

#include "tvx/format.h"

struct PatchStrings {
  std::string author, oldName, newName, comment;
};

// The strings of the patch whose header is h, from the size bytes at
// `after`, which follow the header. False when they end before the four
// strings do (*out then holds nothing).
bool SplitPatchStrings(const TvxHeader& h, const unsigned char* after,
                       size_t size, PatchStrings* out);

// The same from a patch in memory, header included. False when data is no
// TVX 1.50 patch (magic and version as written) or ends inside its header
// or strings; *header gets what was decoded of the header.
bool ReadPatchStrings(const unsigned char* data, size_t size,
                      TvxHeader* header, PatchStrings* out);

// True when the text holds a NUL byte, which the engine's record would cut
// the name at.
inline bool HasEmbeddedNul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

#endif  // MENDRO_TOOLS_PATCH_STRINGS_H_
