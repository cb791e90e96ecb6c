// The builder's choice of block size: the one that makes the smallest
// patch, estimated without building a patch for every size.
#ifndef MENDRO_TVX_BLOCK_SIZE_CHOICE_H_
#define MENDRO_TVX_BLOCK_SIZE_CHOICE_H_

#include <cstddef>

#include "tvx/block_planner.h"
#include "tvx/jump_index.h"

namespace tvx_builder {

// The block size, 1 to 256, with which the planner writes the smallest
// patch from the oldSize bytes at old to the newSize bytes at neu. The
// planner weighs the candidate sizes on samples of NEW spread over the file
// (all of NEW when it is small), counting bits instead of writing them;
// index is the one the patch will be planned with, so it is built once.
// When the chosen size was weighed on all of NEW, *planned receives the
// jumps it chose there, for BlockPlanner::Replay; otherwise it is left
// without a size.
// Throws std::bad_alloc when memory runs out.
unsigned ChooseBlockSize(const unsigned char* old, size_t oldSize,
                         const unsigned char* neu, size_t newSize,
                         LazyJumpIndex* index, PlannedJumps* planned);

}  // namespace tvx_builder

#endif  // MENDRO_TVX_BLOCK_SIZE_CHOICE_H_
