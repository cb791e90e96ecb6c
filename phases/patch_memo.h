// What a run has learned of each row's patch and work copy, so that a
// later phase neither opens the patch nor reads the work copy again for
// it: the header facts the revision check read, and whether the rebuild
// proved the work copy. Everything is forgotten when the patches are
// exported anew; a phase that finds nothing remembered reads the files
// itself. A run keeps one in its state (phases/run_state.h).
#ifndef MENDRO_PHASES_PATCH_MEMO_H_
#define MENDRO_PHASES_PATCH_MEMO_H_

#include <cstdint>

#include "phases/file_table.h"
#include "tvx/tvx.h"

class PatchMemo {
 public:
  // Forget every row's facts.
  void Forget();

  // The header of row index's patch, read as it is now.
  void RememberHead(int index, const TvxHeadInfo& head);
  // True with *newCrc and *blockCount when the header was remembered.
  bool RememberedHead(int index, uint32_t* newCrc, uint32_t* blockCount) const;

  // Whether row index's work copy was proven by its rebuild in this run
  // and has not been touched since.
  void RememberWorkCopyProven(int index, bool proven);
  bool WorkCopyProven(int index) const;

 private:
  struct Facts {
    bool headKnown = false;
    uint32_t newCrc = 0;
    uint32_t blockCount = 0;
    bool workCopyProven = false;
  };
  Facts facts_[FILE_TABLE_SIZE];
};

#endif  // MENDRO_PHASES_PATCH_MEMO_H_
