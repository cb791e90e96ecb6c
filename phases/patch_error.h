// How a phase ends on a patch that the engine refused, told the same
// wherever a patch is applied or its result proven.
#ifndef MENDRO_PHASES_PATCH_ERROR_H_
#define MENDRO_PHASES_PATCH_ERROR_H_

#include <string>

// The row's result and the block after it: the engine's error code, the
// patch file and the engine's text for the code.
void ReportPatchError(int code, const std::string& patchPath, const char* engineText);

#endif  // MENDRO_PHASES_PATCH_ERROR_H_
