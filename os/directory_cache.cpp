#include "os/directory_cache.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "os/parent_directory.h"

namespace {

// Names compared without regard to case; each key holds every spelling
// the directory has of it, in byte order.
struct Caseless {
  // "README" and "readme" compare equal and so share one key, whose set holds both.
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};
using Listing = std::map<std::string, std::set<std::string>, Caseless>;

std::map<std::string, Listing>& Listings() {
  static std::map<std::string, Listing> listings;
  return listings;
}

// Counts directories opened for reading; lookups answered from a kept listing leave it unchanged.
long g_readings = 0;

bool ReadDirectory(const std::string& directory, Listing* listing) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  ++g_readings;
  listing->clear();
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    (*listing)[name].insert(name);
  }
  closedir(dir);
  return true;
}

// The exact spelling wins, else the first in byte order: with "README" and "readme" present,
// "ReadMe" finds "README".
bool Choose(const Listing& listing, const std::string& name,
            std::string* found) {
  auto it = listing.find(name);
  if (it == listing.end()) return false;
  *found = it->second.count(name) ? name : *it->second.begin();
  return true;
}

void SplitPath(const std::string& path, std::string* directory,
               std::string* name) {
  *directory = HostDirectoryOf(path);
  size_t slash = path.find_last_of('/');
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

DirectoryEntry FindDirectoryEntry(const std::string& directory,
                                  const std::string& name) {
  DirectoryEntry entry;
  auto kept = Listings().find(directory);
  // A hit is not checked against the disk, so the entry may be gone since; fromListing lets the
  // caller tell.
  if (kept != Listings().end() && Choose(kept->second, name, &entry.name)) {
    entry.found = true;
    entry.fromListing = true;
    return entry;
  }
  Listing fresh;
  if (ReadDirectory(directory, &fresh)) {
    entry.freshReading = true;
    entry.found = Choose(fresh, name, &entry.name);
    // The move empties fresh, so the name must be chosen before it.
    Listings()[directory] = std::move(fresh);
    return entry;
  }
  // A directory that can be searched but not read still finds exact names.
  Listings().erase(directory);
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as an entry.
  if (lstat((directory + "/" + name).c_str(), &st) != 0) return entry;
  entry.found = true;
  entry.name = name;
  return entry;
}

void NoteEntryAdded(const std::string& path) {
  std::string directory, name;
  SplitPath(path, &directory, &name);
  auto kept = Listings().find(directory);
  // Without a kept listing there is nothing to update; the next lookup reads the directory anyway.
  if (kept != Listings().end()) kept->second[name].insert(name);
}

void NoteEntryRemoved(const std::string& path) {
  std::string directory, name;
  SplitPath(path, &directory, &name);
  auto kept = Listings().find(directory);
  if (kept != Listings().end()) {
    auto it = kept->second.find(name);
    if (it != kept->second.end()) {
      it->second.erase(name);
      // A key must not stay with an empty set, because Choose takes the set's first element
      // unchecked.
      if (it->second.empty()) kept->second.erase(it);
    }
  }
  ForgetDirectory(path);  // it may have been a directory
}

void ForgetDirectory(const std::string& directory) {
  Listings().erase(directory);
}

long DirectoryReadings() { return g_readings; }
