// The words of a product file's recipe in product/managed_files.def: one
// revision per level, from the installed revision (level 1) to the
// payload's level, each a size in bytes or KEPT, the revision the level
// before had. The sample product's generator reads the sizes
// (payload/sample_levels.h); the payload's promise (product/payload_rows.h)
// reads whether the file changes at all.
#ifndef MENDRO_PRODUCT_LEVEL_RECIPE_H_
#define MENDRO_PRODUCT_LEVEL_RECIPE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// One level of a file's recipe: a revision of size bytes, or the revision
// the level before had (KEPT).
struct SampleRevision {
  constexpr SampleRevision(uint32_t bytes) : size(bytes), kept(false) {}
  static constexpr SampleRevision Kept() { return SampleRevision(); }

  uint32_t size;
  bool kept;

 private:
  constexpr SampleRevision() : size(0), kept(true) {}
};

// The word the recipe writes for a level that leaves a file alone.
constexpr SampleRevision KEPT = SampleRevision::Kept();

// The size of the last revision a recipe names: the file at the payload's
// level. For tables that the compiler fills from the rows.
constexpr uint32_t NewSizeOf(std::initializer_list<SampleRevision> levels) {
  uint32_t size = 0;
  for (const SampleRevision& level : levels)
    if (!level.kept) size = level.size;
  return size;
}

// The levels of a recipe that name a revision of their own, as bits: bit
// L for level L (bit 1 always, the installed revision). Two levels hold
// the same revision exactly when no level above the lower one, up to the
// higher, names a revision of its own.
using RevisionBits = uint32_t;

constexpr RevisionBits RevisionBitsOf(const SampleRevision* levels, size_t count) {
  RevisionBits bits = 0;
  for (size_t i = 0; i < count; ++i)
    if (i == 0 || !levels[i].kept) bits |= RevisionBits(1) << (i + 1);
  return bits;
}
constexpr RevisionBits RevisionBitsOf(std::initializer_list<SampleRevision> levels) {
  return RevisionBitsOf(levels.begin(), levels.size());
}

// The level whose revision a file has at `level` (1 and up): the highest
// level up to it that names a revision of its own. This is the one rule by
// which two levels hold the same revision of a file, for the payload's
// promise and for the sample product alike.
constexpr int RevisionLevel(RevisionBits bits, int level) {
  while (level > 1 && (bits & (RevisionBits(1) << level)) == 0) --level;
  return level;
}

#endif  // MENDRO_PRODUCT_LEVEL_RECIPE_H_
