// A stream that is closed when its owner goes out of scope.
#ifndef MENDRO_TVX_FILE_HANDLE_H_
#define MENDRO_TVX_FILE_HANDLE_H_

#include <cstdio>
#include <memory>

struct TvxFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using TvxFile = std::unique_ptr<std::FILE, TvxFileCloser>;

#endif  // MENDRO_TVX_FILE_HANDLE_H_
