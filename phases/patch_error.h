// How a phase ends on a patch that the engine refused, told the same
// wherever a patch is applied or its result proven.
#ifndef MENDRO_PHASES_PATCH_ERROR_H_
#define MENDRO_PHASES_PATCH_ERROR_H_

#include <cstdint>
#include <string>

#include "phases/file_table.h"

// The row's result and the block after it: the engine's error code, the
// patch file and the engine's text for the code.
void ReportPatchError(int code, const std::string& patchPath, const char* engineText);

// The line after the error block of a patch of row whose header could not
// be read with result headResult: a patch the payload carries that is not
// a TVX 1.50 file means this copy of the program is damaged, and says so;
// one that cannot be opened says nothing more.
void ReportUnreadablePatchHead(const ManagedFile& row, int16_t headResult);

#endif  // MENDRO_PHASES_PATCH_ERROR_H_
