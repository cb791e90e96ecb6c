// What the run has learned of each row's patch and work copy, so that a
// later phase neither opens the patch nor reads the work copy again for
// it: the header facts the revision check read, and whether the rebuild
// proved the work copy. Everything is forgotten when the patches are
// exported anew and when the file table is reset; a phase that finds
// nothing remembered reads the files itself.
#ifndef MENDRO_PHASES_PATCH_MEMO_H_
#define MENDRO_PHASES_PATCH_MEMO_H_

#include <cstdint>

#include "tvx/tvx.h"

// Forget every row's facts.
void ForgetPatchFacts();

// The header of row index's patch, read as it is now.
void RememberPatchHead(int index, const TvxHeadInfo& head);
// True with *newCrc and *blockCount when the header was remembered.
bool RememberedPatchHead(int index, uint32_t* newCrc, uint32_t* blockCount);

// Whether row index's work copy was proven by its rebuild in this run and
// has not been touched since.
void RememberWorkCopyProven(int index, bool proven);
bool WorkCopyProven(int index);

#endif  // MENDRO_PHASES_PATCH_MEMO_H_
