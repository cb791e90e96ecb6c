// What tvx info prints of a patch: as text, one field a line, or as one
// JSON object.
#ifndef MENDRO_TOOLS_TVX_PRINTERS_H_
#define MENDRO_TOOLS_TVX_PRINTERS_H_

#include "tools/patch_extent.h"
#include "tools/patch_strings.h"
#include "tvx/format.h"
#include "tvx/tvx.h"

namespace tvx_tool {

// Everything tvx info shows.
struct PatchFacts {
  const char* path;
  TvxHeadInfo info;
  TvxHeader h;
  PatchStrings strings;  // as stored: a NUL byte in a name is shown
  PatchExtent extent;
};

// Print the facts on standard output.
void PrintText(const PatchFacts& p);
void PrintJson(const PatchFacts& p);

}  // namespace tvx_tool

#endif  // MENDRO_TOOLS_TVX_PRINTERS_H_
