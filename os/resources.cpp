// Resources of the running executable: DosQueryResourceSize, DosGetResource
// and DosFreeResource over the binding that rcbind appends to the file
// (layout in os/resource_format.h).
//
// The executable is read through /proc/self/exe, which names the file this
// process was started from even after it was replaced on disk. The table
// (anchor, header and directory) is read and proven once, at the first
// call; every DosGetResource reads its data afresh and proves them against
// their checksum. Outcomes:
//   - not bound (the anchor is blank): every id is absent,
//     ERROR_RESOURCE_NOT_FOUND;
//   - bound, header and directory sound: a listed id has its size; it loads
//     when its data lie inside the file and match their checksum, and
//     otherwise DosGetResource gives ERROR_INVALID_RESOURCE; an id not
//     listed is ERROR_RESOURCE_NOT_FOUND;
//   - bound, but the anchor, header or directory is damaged or cut off:
//     which ids exist cannot be known, so every id is unloadable (size 0,
//     DosGetResource fails with ERROR_INVALID_RESOURCE). Reporting them as
//     absent would let the update pass over every patch as unnecessary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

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

struct FoundResource {
  uint64_t fileOffset = 0;  // absolute offset of the data in the file
  uint64_t size = 0;
  uint64_t check = 0;
  bool inside = false;      // the data lie within the binding and the file
};

// Owns a file descriptor for the length of one call.
class ExeFile {
 public:
  ExeFile() : fd_(open("/proc/self/exe", O_RDONLY | O_CLOEXEC)) {}
  ~ExeFile() {
    if (fd_ >= 0) close(fd_);
  }
  ExeFile(const ExeFile&) = delete;
  ExeFile& operator=(const ExeFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const {
    struct stat st;
    return fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  // Read exactly size bytes at offset; false on any shortfall.
  bool ReadAt(uint64_t offset, void* buffer, size_t size) const {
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

// The binding's table as read from the executable: whether the program is
// bound, and whether what the anchor names is sound.
struct Binding {
  Lookup state = Lookup::kDamaged;  // kAbsent: not bound; kListed: sound
  uint64_t offset = 0;              // of the header in the file
  uint64_t size = 0;                // of the whole binding
  uint64_t fileSize = 0;            // of the file when the table was read
  std::vector<unsigned char> directory;
};

// Read and prove the table that the anchor names.
Binding ReadBinding() {
  Binding b;
  unsigned char anchor[RC_ANCHOR_SIZE];
  for (size_t i = 0; i < RC_ANCHOR_SIZE; ++i) anchor[i] = MendroResourceAnchor[i];
  const uint64_t offset = RcGet64(anchor + RC_ANCHOR_OFS_OFFSET);
  const uint64_t size = RcGet64(anchor + RC_ANCHOR_OFS_SIZE);
  const uint64_t check = RcGet64(anchor + RC_ANCHOR_OFS_CHECK);
  if (offset == 0 && size == 0 && check == 0) {
    b.state = Lookup::kAbsent;
    return b;
  }
  if (check != RcAnchorCheck(offset, size)) return b;
  ExeFile exe;
  if (!exe.IsOpen()) return b;

  const uint64_t fileSize = exe.Size();
  if (!RcHeaderFits(offset, size, fileSize)) return b;
  unsigned char header[RC_HEADER_SIZE];
  if (!exe.ReadAt(offset, header, sizeof header) ||
      std::memcmp(header, RC_BINDING_MAGIC, sizeof RC_BINDING_MAGIC) != 0)
    return b;

  // The directory must fit both the binding and the file before anything
  // is allocated for it.
  uint64_t dirSize = 0;
  if (!RcDirectoryFits(RcGet32(header + RC_HEADER_OFS_COUNT), offset, size,
                       fileSize, &dirSize))
    return b;
  std::vector<unsigned char> directory(static_cast<size_t>(dirSize));
  if (!exe.ReadAt(offset + RC_HEADER_SIZE, directory.data(), directory.size()))
    return b;
  if (RcGet64(header + RC_HEADER_OFS_CHECK) !=
      RcHeaderCheck(header, directory.data(), directory.size()))
    return b;

  b.state = Lookup::kListed;
  b.offset = offset;
  b.size = size;
  b.fileSize = fileSize;
  b.directory = std::move(directory);
  return b;
}

// The table, read once for the process. Which ids exist and how large they
// are is settled by that one reading: a read error later can make a
// resource unloadable, but never absent and never of another size.
const Binding& TheBinding() {
  static const Binding binding = ReadBinding();
  return binding;
}

// Find (type, id) in the binding.
Lookup FindResource(ULONG type, ULONG id, FoundResource* found) {
  const Binding& b = TheBinding();
  if (b.state != Lookup::kListed) return b.state;
  for (size_t at = 0; at < b.directory.size(); at += RC_ENTRY_SIZE) {
    const unsigned char* e = b.directory.data() + at;
    if (RcGet32(e + RC_ENTRY_OFS_TYPE) != type ||
        RcGet32(e + RC_ENTRY_OFS_ID) != id)
      continue;
    const uint64_t dataOffset = RcGet64(e + RC_ENTRY_OFS_OFFSET);
    found->size = RcGet64(e + RC_ENTRY_OFS_SIZE);
    found->check = RcGet64(e + RC_ENTRY_OFS_CHECK);
    found->fileOffset = b.offset + dataOffset;
    found->inside =
        RcDataInside(dataOffset, found->size, b.offset, b.size, b.fileSize);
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
  FoundResource found;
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
  FoundResource found;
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
  if (!exe.ReadAt(found.fileOffset, memory, size) ||
      RcChecksum(RC_CHECK_START, memory, size) != found.check) {
    std::free(memory);
    return ERROR_INVALID_RESOURCE;
  }
  LiveResources().insert(memory);
  *data = memory;
  return NO_ERROR;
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
