// The directory part of a host path, for the layer's files that find,
// flush and list what holds a file.
#ifndef MENDRO_OS_PARENT_DIRECTORY_H_
#define MENDRO_OS_PARENT_DIRECTORY_H_

#include <string>

// The directory part of a host path ("." when there is none).
std::string HostDirectoryOf(const std::string& path);

#endif  // MENDRO_OS_PARENT_DIRECTORY_H_
