// The words of a product file's recipe in product/managed_files.def: one
// revision per level, from the installed revision (level 1) to the
// payload's level, each a size in bytes or KEPT, the revision the level
// before had. The sample product's generator reads the sizes
// (payload/sample_levels.h); the payload's promise (product/payload_rows.h)
// reads whether the file changes at all.
#ifndef MENDRO_PRODUCT_LEVEL_RECIPE_H_
#define MENDRO_PRODUCT_LEVEL_RECIPE_H_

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

// Whether the file at the payload's level is another revision than the
// installed one: some level after the first names a revision of its own.
constexpr bool ChangesAfterFirstLevel(std::initializer_list<SampleRevision> levels) {
  bool first = true;
  for (const SampleRevision& level : levels) {
    if (!first && !level.kept) return true;
    first = false;
  }
  return false;
}

#endif  // MENDRO_PRODUCT_LEVEL_RECIPE_H_
