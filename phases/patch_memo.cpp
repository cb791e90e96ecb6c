#include "phases/patch_memo.h"

namespace {

bool IsRow(int index) { return index >= 0 && index < FILE_TABLE_SIZE; }

}  // namespace

void PatchMemo::Forget() {
  for (Facts& f : facts_) f = Facts{};
}

void PatchMemo::RememberHead(int index, const TvxHeadInfo& head) {
  if (!IsRow(index)) return;
  facts_[index].headKnown = true;
  facts_[index].newCrc = head.newCrc;
  facts_[index].blockCount = head.blockCount;
}

bool PatchMemo::RememberedHead(int index, uint32_t* newCrc,
                               uint32_t* blockCount) const {
  if (!IsRow(index) || !facts_[index].headKnown) return false;
  *newCrc = facts_[index].newCrc;
  *blockCount = facts_[index].blockCount;
  return true;
}

void PatchMemo::RememberWorkCopyProven(int index, bool proven) {
  if (IsRow(index)) facts_[index].workCopyProven = proven;
}

bool PatchMemo::WorkCopyProven(int index) const {
  return IsRow(index) && facts_[index].workCopyProven;
}
