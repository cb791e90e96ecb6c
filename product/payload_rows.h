// The payload as the product table (product/managed_files.def) promises
// it: one resource of type 256 per row, under the row's id. A product file
// whose recipe gives it another revision at the payload's level than the
// installed one carries a patch; one that every later level KEPT carries
// none, and the update passes it by as "no patch necessary". Every
// script is carried whole. payload/mendro.rc binds exactly these, and
// every judge of a payload (the build, rcbind, mendro) asks here.
#ifndef MENDRO_PRODUCT_PAYLOAD_ROWS_H_
#define MENDRO_PRODUCT_PAYLOAD_ROWS_H_

#include <cstddef>
#include <cstdint>

#include "product/level_recipe.h"
#include "product/managed_files.h"

struct PayloadRow {
  uint32_t resourceId;
  const char* fileName;
  bool script;
  // The payload must carry this row's resource: a script, or a product
  // file that the new level changes.
  bool carried;
};

#define PRODUCT_FILE(resourceId, fileName, ...) \
  {resourceId, fileName, false, ChangesAfterFirstLevel({__VA_ARGS__})},
#define PRODUCT_SCRIPT(resourceId, fileName) {resourceId, fileName, true, true},
constexpr PayloadRow PAYLOAD_ROWS[] = {
#include "product/managed_files.def"
};

// The row of a resource of type 256 and id, or nullptr: no row has it.
inline const PayloadRow* FindPayloadRow(uint32_t type, uint32_t id) {
  if (type != PAYLOAD_RESOURCE_TYPE) return nullptr;
  for (const PayloadRow& row : PAYLOAD_ROWS)
    if (row.resourceId == id) return &row;
  return nullptr;
}

#endif  // MENDRO_PRODUCT_PAYLOAD_ROWS_H_
