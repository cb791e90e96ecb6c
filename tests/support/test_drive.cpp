/*
 * Points an environment variable named after a drive letter at a host directory for the object's
 * lifetime, then restores the earlier value. The file methods take '/'-separated paths relative to
 * the drive root, turn them into host paths with Host, and work on the host file system directly.
 */
#include "tests/support/test_drive.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// For "/a/b/c" the loop makes "/a" and "/a/b", and the last call makes the full path. Starting the
// search at 1 skips the leading slash; a directory that already exists just makes mkdir fail,
// which is ignored.
void MakeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0777);
  }
  mkdir(path.c_str(), 0777);
}

}  // namespace

TestDrive::TestDrive(char letter) : letter_(letter) {
  variable_ = std::string("OS2_DRIVE_") + letter;
  if (const char* before = std::getenv(variable_.c_str())) {
    hadPrevious_ = true;
    previous_ = before;
  }
  setenv(variable_.c_str(), root().c_str(), 1);
}

TestDrive::~TestDrive() {
  if (hadPrevious_) {
    setenv(variable_.c_str(), previous_.c_str(), 1);
  } else {
    unsetenv(variable_.c_str());
  }
}

std::string TestDrive::Host(const std::string& relative) const {
  return relative.empty() ? root() : root() + "/" + relative;
}

// For letter C, "LUMENAR" becomes "C:\LUMENAR". `inside` is appended unchanged, so deeper paths
// need backslashes already.
std::string TestDrive::Os2(const std::string& inside) const {
  return std::string(1, letter_) + ":\\" + inside;
}

void TestDrive::WriteFile(const std::string& relative,
                          const std::string& content) {
  std::string path = Host(relative);
  size_t slash = path.find_last_of('/');
  MakeDirs(path.substr(0, slash));
  // Unlinking first also means a symbolic link here is replaced and not written through.
  unlink(path.c_str());  // also when read-only
  std::ofstream out(path, std::ios::binary);
  out << content;
}

void TestDrive::MakeDir(const std::string& relative) {
  MakeDirs(Host(relative));
}

std::string TestDrive::ReadFile(const std::string& relative) const {
  std::ifstream in(Host(relative), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TestDrive::Exists(const std::string& relative) const {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(Host(relative).c_str(), &st) == 0;
}

std::vector<std::string> TestDrive::List(const std::string& relative) const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(Host(relative).c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 &&
          std::strcmp(entry->d_name, "..") != 0) {
        names.push_back(entry->d_name);
      }
    }
    closedir(dir);
  }
  // readdir promises no order, so sorting lets tests compare the list directly; a directory that
  // cannot be opened gives an empty one.
  std::sort(names.begin(), names.end());
  return names;
}
