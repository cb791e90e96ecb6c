// How often the patch engine reports progress while a file is rebuilt.
#ifndef MENDRO_PHASES_PROGRESS_INTERVAL_H_
#define MENDRO_PHASES_PROGRESS_INTERVAL_H_

#include <cstdint>

// The largest interval the engine's 16-bit setting holds.
constexpr int16_t MAX_PROGRESS_INTERVAL = 32767;

// Blocks between two progress dots for a patch of blockCount blocks:
// (blockCount / 10) + 1, so a file shows at most ten dots, and one dot per
// block below ten blocks. Above 327,669 blocks that no longer fits 16 bits;
// the interval then stays at MAX_PROGRESS_INTERVAL and the file shows
// ceil(blockCount / 32,767) dots. Never 0 or negative.
int16_t ProgressInterval(uint32_t blockCount);

#endif  // MENDRO_PHASES_PROGRESS_INTERVAL_H_
