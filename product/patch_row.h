// Which row a patch of the payload belongs to: the patch bound under a
// row's id is made from that row's file and makes it again, so both names
// its header records are the row's file name, the case of ASCII letters
// aside as on OS/2. The build refuses a patch that breaks this, and the
// update run stops on one before it touches a file.
#ifndef MENDRO_PRODUCT_PATCH_ROW_H_
#define MENDRO_PRODUCT_PATCH_ROW_H_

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

#endif  // MENDRO_PRODUCT_PATCH_ROW_H_
