// What the host directories that paths pass through hold, read once and
// kept, so that finding a name without regard to case does not read the
// directory again for every call.
//
// The listings are a hint that is never trusted alone: a name found in a
// listing is proved by the caller's stat of the path it leads to (and the
// path is resolved again from fresh listings when that fails), and a name a
// listing lacks is looked for in a fresh reading of the directory before it
// counts as missing. So a change made behind the layer's back, between two
// calls, never makes a lookup name a wrong file; it only costs a reading.
// The layer's own changes keep the listings up to date as they happen.
#ifndef MENDRO_OS_DIRECTORY_CACHE_H_
#define MENDRO_OS_DIRECTORY_CACHE_H_

#include <string>

// What a lookup of one name in one directory found.
struct DirectoryEntry {
  bool found = false;
  std::string name;  // the spelling on disk, when found
  // The answer came from a listing kept from an earlier call, which the
  // caller proves.
  bool fromListing = false;
  // The directory was read afresh for this answer, so it was there, a
  // directory, at that moment.
  bool freshReading = false;
};

// The entry of host directory `directory` that equals `name` without regard
// to case: the exact name when there is one, else the smallest matching
// one, so that the choice does not depend on the order of the directory.
// A missing name is always the answer of a fresh reading (or, for a
// directory that cannot be read, of a stat of the exact name).
DirectoryEntry FindDirectoryEntry(const std::string& directory,
                                  const std::string& name);

// The layer's own changes: an entry made or removed at host path `path`.
void NoteEntryAdded(const std::string& path);
void NoteEntryRemoved(const std::string& path);

// Drops the listing of `directory` (read again when next asked).
void ForgetDirectory(const std::string& directory);

// Directories read from the disk since the process started: what the
// listings save, for tests.
long DirectoryReadings();

#endif  // MENDRO_OS_DIRECTORY_CACHE_H_
