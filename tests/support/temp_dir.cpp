/*
 * Makes a uniquely named directory on construction and removes its whole tree on destruction; the
 * other methods resolve names below it and keep no state of their own.
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "mendro-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer, which then
  // holds the real name.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) std::abort();
  root_ = buf.data();
}

TempDir::~TempDir() {
  // Removal needs only the parent's permissions, so read-only entries go too.
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which would end the program
  // from a destructor.
  std::filesystem::remove_all(root_, ec);
}

std::string TempDir::Path(const std::string& name) const {
  return root_ + "/" + name;
}

std::string TempDir::Write(const std::string& name,
                           const std::string& bytes) const {
  std::string path = Path(name);
  // The unnamed stream closes at the end of this statement, so the bytes are written out before
  // the caller gets the path.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempDir::Exists(const std::string& name) const {
  struct stat st;
  return stat(Path(name).c_str(), &st) == 0;
}

long long TempDir::WriteTime(const std::string& name) const {
  struct stat st;
  if (stat(Path(name).c_str(), &st) != 0) return -1;
  return st.st_mtime;
}
