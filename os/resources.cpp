// Resources of the running executable: DosQueryResourceSize, DosGetResource
// and DosFreeResource over the binding that rcbind appends to the file
// (layout in os/resource_format.h).
//
// The executable is read through /proc/self/exe, which names the file this
// process was started from even after it was replaced on disk. The table
// (anchor, header and directory) is read and proven once, at the first
// call, by the reader rcbind shares (os/binding_reader.h); every
// DosGetResource reads its data afresh and proves them against their
// checksum. Outcomes:
//   - not bound (the anchor is blank): every id is absent,
//     ERROR_RESOURCE_NOT_FOUND;
//   - bound, header and directory sound: a listed id has its size; it loads
//     when its data lie inside the file and match their checksum, and
//     otherwise DosGetResource gives ERROR_INVALID_RESOURCE; an id not
//     listed is ERROR_RESOURCE_NOT_FOUND;
//   - bound, but the anchor (its magic among it), header or directory is
//     damaged or cut off:
//     which ids exist cannot be known, so every id is unloadable (size 0,
//     DosGetResource fails with ERROR_INVALID_RESOURCE). Reporting them as
//     absent would let the update pass over every patch as unnecessary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "os/binding_reader.h"
#include "os/os2.h"
#include "os/own_module.h"
#include "os/posix_host.h"
#include "os/resource_format.h"

// rcbind writes the binding's place into these bytes of the file on disk.
// volatile keeps the compiler from folding the blank values into the code.
extern "C" __attribute__((used)) volatile const unsigned char
    MendroResourceAnchor[RC_ANCHOR_SIZE] = RC_ANCHOR_MAGIC_STEM "\x01";
static_assert((RC_ANCHOR_MAGIC_STEM "\x01")[RC_ANCHOR_MAGIC_SIZE - 1] ==
                  RC_ANCHOR_MAGIC_LAST,
              "the anchor ends in the magic's last byte");

namespace {

// What a lookup found.
enum class Lookup { kAbsent, kDamaged, kListed };

// The running executable, opened for the length of one call.
class ExeFile : public RcSource {
 public:
  ExeFile() : fd_(open("/proc/self/exe", O_RDONLY | O_CLOEXEC)) {}
  ~ExeFile() override {
    if (fd_ >= 0) close(fd_);
  }
  ExeFile(const ExeFile&) = delete;
  ExeFile& operator=(const ExeFile&) = delete;

  bool opened() const { return fd_ >= 0; }

  uint64_t Size() const override {
    struct stat st;
    return fd_ >= 0 && fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size)
                                             : 0;
  }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) const override {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
      ssize_t n = pread(fd_, p, size, static_cast<off_t>(offset));
      if (n <= 0) return false;
      p += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

// Resources handed out by DosGetResource and not yet freed.
std::set<void*>& LiveResources() {
  static std::set<void*> live;
  return live;
}

// Read and prove the table that the program's own anchor names. The
// anchor is found in the executable's file by the rule rcbind keeps
// (RcFindAnchor): the one magic in the executable as linked, holding the
// bytes this process carries in memory. A file with a second magic, or
// whose anchor is not the one in memory, is damaged: rcbind could list
// another binding than the one read here. An executable that cannot be
// opened reads as empty: a blank anchor still says "not bound", any other
// is damaged.
RcTable ReadOwnBinding() {
  unsigned char anchor[RC_ANCHOR_SIZE];
  for (size_t i = 0; i < RC_ANCHOR_SIZE; ++i) anchor[i] = MendroResourceAnchor[i];
  ExeFile exe;
  if (!exe.opened()) return RcReadTable(anchor, exe);
  uint64_t at = 0;
  unsigned char inFile[RC_ANCHOR_SIZE];
  if (RcFindAnchor(exe, &at) != RcAnchorSearch::kOne ||
      !exe.ReadAt(at, inFile, sizeof inFile) ||
      std::memcmp(inFile, anchor, sizeof anchor) != 0)
    return RcTable();  // damaged
  return RcReadTable(anchor, exe);
}

// The table, read once for the process. Which ids exist and how large they
// are is settled by that one reading: a read error later can make a
// resource unloadable, but never absent and never of another size.
const RcTable& TheBinding() {
  static const RcTable table = ReadOwnBinding();
  return table;
}

// Find (type, id) in the binding.
Lookup FindResource(ULONG type, ULONG id, RcEntry* found) {
  const RcTable& table = TheBinding();
  if (table.state == RcState::kUnbound) return Lookup::kAbsent;
  if (table.state == RcState::kDamaged) return Lookup::kDamaged;
  for (const RcEntry& entry : table.entries) {
    if (entry.type != type || entry.id != id) continue;
    *found = entry;
    return Lookup::kListed;
  }
  return Lookup::kAbsent;
}

}  // namespace

APIRET PosixOs2Host::DosQueryResourceSize(HMODULE module, ULONG type,
                                          ULONG id,
                            ULONG* size) {
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  if (module != OS2_EXE_MODULE) return ERROR_RESOURCE_NOT_FOUND;
  RcEntry found;
  switch (FindResource(type, id, &found)) {
    case Lookup::kAbsent:
      return ERROR_RESOURCE_NOT_FOUND;
    case Lookup::kDamaged:
      *size = 0;
      return NO_ERROR;
    case Lookup::kListed:
      // A size beyond 32 bits cannot be loaded anyway; report the most
      // that fits.
      *size = found.size > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                       : static_cast<ULONG>(found.size);
      return NO_ERROR;
  }
  return ERROR_RESOURCE_NOT_FOUND;
}

APIRET PosixOs2Host::DosGetResource(HMODULE module, ULONG type, ULONG id,
                                    PVOID* data) {
  if (data == nullptr) return ERROR_INVALID_PARAMETER;
  *data = nullptr;
  if (module != OS2_EXE_MODULE) return ERROR_RESOURCE_NOT_FOUND;
  RcEntry found;
  switch (FindResource(type, id, &found)) {
    case Lookup::kAbsent:
      return ERROR_RESOURCE_NOT_FOUND;
    case Lookup::kDamaged:
      return ERROR_INVALID_RESOURCE;
    case Lookup::kListed:
      break;
  }
  if (!found.inside || found.size > 0xFFFFFFFFu) return ERROR_INVALID_RESOURCE;

  // A resource of no bytes still gets an address of its own.
  const size_t size = static_cast<size_t>(found.size);
  void* memory = std::malloc(size > 0 ? size : 1);
  if (memory == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  // The data are read and proven against their checksum on every load: an
  // I/O error or a file changed since makes the resource unloadable.
  ExeFile exe;
  if (!RcLoadEntry(found, exe, memory)) {
    std::free(memory);
    return ERROR_INVALID_RESOURCE;
  }
  LiveResources().insert(memory);
  *data = memory;
  return NO_ERROR;
}

APIRET PosixOs2Host::OsQueryResourceIds(HMODULE module, ULONG type, ULONG* ids,
                                        ULONG capacity, ULONG* count) {
  if (count == nullptr || (ids == nullptr && capacity > 0))
    return ERROR_INVALID_PARAMETER;
  if (module != OS2_EXE_MODULE) return ERROR_RESOURCE_NOT_FOUND;
  const RcTable& table = TheBinding();
  *count = 0;
  if (table.state == RcState::kDamaged) return ERROR_INVALID_RESOURCE;
  for (const RcEntry& entry : table.entries) {
    if (entry.type != type) continue;
    if (*count < capacity) ids[*count] = entry.id;
    ++*count;
  }
  return *count > capacity ? ERROR_BUFFER_OVERFLOW : NO_ERROR;
}

APIRET PosixOs2Host::DosFreeResource(PVOID data) {
  // Only an address that DosGetResource handed out and that is not yet
  // freed is released; anything else is refused rather than corrupting the
  // heap.
  auto& live = LiveResources();
  auto it = live.find(data);
  if (it == live.end()) return ERROR_INVALID_PARAMETER;
  live.erase(it);
  std::free(data);
  return NO_ERROR;
}
