/*
 * Holds the facts in one static array, a record per file-table row, that starts out zeroed, so
 * both lookups answer false until a phase has stored something. An index outside the table is
 * ignored on storing and answers false on asking.
 */
#include "phases/patch_memo.h"

#include "phases/file_table.h"

namespace {

struct PatchFacts {
  bool headKnown;
  uint32_t newCrc;
  uint32_t blockCount;
  bool workCopyProven;
};

PatchFacts gFacts[FILE_TABLE_SIZE];

bool IsRow(int index) { return index >= 0 && index < FILE_TABLE_SIZE; }

}  // namespace

void ForgetPatchFacts() {
  for (PatchFacts& f : gFacts) f = PatchFacts{};
}

void RememberPatchHead(int index, const TvxHeadInfo& head) {
  if (!IsRow(index)) return;
  gFacts[index].headKnown = true;
  gFacts[index].newCrc = head.newCrc;
  gFacts[index].blockCount = head.blockCount;
}

bool RememberedPatchHead(int index, uint32_t* newCrc, uint32_t* blockCount) {
  // On false the outputs are left untouched.
  if (!IsRow(index) || !gFacts[index].headKnown) return false;
  *newCrc = gFacts[index].newCrc;
  *blockCount = gFacts[index].blockCount;
  return true;
}

void RememberWorkCopyProven(int index, bool proven) {
  if (IsRow(index)) gFacts[index].workCopyProven = proven;
}

bool WorkCopyProven(int index) {
  return IsRow(index) && gFacts[index].workCopyProven;
}
