/*
 * Limits the unsigned interval before narrowing it: 327,670 blocks give 32,768, returned as
 * 32,767.
 */
#include "phases/progress_interval.h"

int16_t ProgressInterval(uint32_t blockCount) {
  const uint32_t interval = blockCount / 10 + 1;  // unsigned: at least 1
  if (interval > static_cast<uint32_t>(MAX_PROGRESS_INTERVAL))
    return MAX_PROGRESS_INTERVAL;
  return static_cast<int16_t>(interval);
}
