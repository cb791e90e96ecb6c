// How many rows product/managed_files.def holds, for the tables sized by it.
#ifndef MENDRO_PRODUCT_MANAGED_FILES_H_
#define MENDRO_PRODUCT_MANAGED_FILES_H_

#include <cstdint>

// The resource type under which the payload is bound: the patches and the
// scripts of the rows below.
constexpr uint32_t PAYLOAD_RESOURCE_TYPE = 256;

#define PRODUCT_FILE(...) +1
constexpr int PRODUCT_FILE_COUNT = 0
#include "product/managed_files.def"
    ;

#define PRODUCT_SCRIPT(...) +1
constexpr int PRODUCT_SCRIPT_COUNT = 0
#include "product/managed_files.def"
    ;

#endif  // MENDRO_PRODUCT_MANAGED_FILES_H_
