// Files of one fuzz process: a private temporary directory, removed when
// the process ends.
#ifndef MENDRO_FUZZ_FUZZ_FILES_H_
#define MENDRO_FUZZ_FUZZ_FILES_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Each instance owns one directory from construction to destruction. Failures to create or write
// abort at once, so the fuzzer reports them instead of running on without its files.
class FuzzFiles {
 public:
  FuzzFiles() {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/tvx-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    root_ = pattern;
  }
  ~FuzzFiles() {
    // rmdir takes only an empty directory: a file written under a name not in this list would
    // leave the directory behind.
    for (const char* name : {"p.pat", "old", "new", "other"})
      unlink(Path(name).c_str());
    rmdir(root_.c_str());
  }
  std::string Path(const char* name) const { return root_ + "/" + name; }
  void Write(const char* name, const unsigned char* data, size_t size) const {
    std::FILE* f = std::fopen(Path(name).c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
  }
  std::string Read(const char* name) const {
    std::string out;
    std::FILE* f = std::fopen(Path(name).c_str(), "rb");
    if (f == nullptr) return out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    std::fclose(f);
    return out;
  }

 private:
  std::string root_;
};

#endif  // MENDRO_FUZZ_FUZZ_FILES_H_
