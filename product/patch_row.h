// Which row a patch of the payload belongs to: the patch bound under a
// row's id is made from that row's file and makes it again, so both names
// its header records are the row's file name, the case of ASCII letters
// aside as on OS/2. The build refuses a patch that breaks this, and the
// update run stops on one before it touches a file.
#ifndef MENDRO_PRODUCT_PATCH_ROW_H_
#define MENDRO_PRODUCT_PATCH_ROW_H_

#include <cstdint>
#include <cstring>
#include <string>

// True when name, every byte of it, is fileName with ASCII case aside.
inline bool IsRowFileName(const std::string& name, const char* fileName) {
  if (name.size() != std::strlen(fileName)) return false;
  auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < name.size(); ++i)
    if (lower(name[i]) != lower(fileName[i])) return false;
  return true;
}

// True when a patch of the names and NEW checksum its header records fits
// the row of fileName: both names are the row's file, and the checksum is
// not 0. An empty NEW has checksum 0, as has a file that is missing, so the
// update would take the missing work copy for one already rebuilt and then
// have nothing to put in place.
inline bool PatchFitsRow(const std::string& oldName, const std::string& newName,
                         uint32_t newCrc, const char* fileName) {
  return IsRowFileName(oldName, fileName) && IsRowFileName(newName, fileName) &&
         newCrc != 0;
}

#endif  // MENDRO_PRODUCT_PATCH_ROW_H_
