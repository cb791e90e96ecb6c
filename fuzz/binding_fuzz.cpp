// The resource binding reader on arbitrary files, through both doors: the
// program's (an anchor it holds, here the input's first RC_ANCHOR_SIZE
// bytes, read against the rest as its file) and rcbind's (the anchor
// looked for in the executable as linked, then the same reader).
//
// Input: one byte of flags, the anchor, the file.
//   flag 1: the anchor gets the magic; flag 2: its checksum matches its
//   offset and size; flag 4: the header it names gets the checksum of its
//   directory. Each lets the fuzzer past a check without guessing it.
// Whatever the reader lists must lie inside the file; a binding rcbind
// reads as sound must survive being cut off and bound again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/binding_reader.h"
#include "os/resource_format.h"
#include "tools/binding.h"

namespace {

void Repair(uint8_t flags, unsigned char* anchor, Bytes* file) {
  if (flags & 1) {
    std::memcpy(anchor, RC_ANCHOR_MAGIC_STEM, RC_ANCHOR_MAGIC_SIZE - 1);
    anchor[RC_ANCHOR_MAGIC_SIZE - 1] = RC_ANCHOR_MAGIC_LAST;
  }
  const uint64_t offset = RcGet64(anchor + RC_ANCHOR_OFS_OFFSET);
  const uint64_t size = RcGet64(anchor + RC_ANCHOR_OFS_SIZE);
  if (flags & 2) RcPut64(anchor + RC_ANCHOR_OFS_CHECK, RcAnchorCheck(offset, size));
  if ((flags & 4) && offset <= file->size() &&
      file->size() - offset >= RC_HEADER_SIZE) {
    unsigned char* header = file->data() + offset;
    const uint64_t room = file->size() - offset - RC_HEADER_SIZE;
    const uint64_t dir = std::min<uint64_t>(
        uint64_t(RcGet32(header + RC_HEADER_OFS_COUNT)) * RC_ENTRY_SIZE, room);
    RcPut64(header + RC_HEADER_OFS_CHECK,
            RcHeaderCheck(header, header + RC_HEADER_SIZE, size_t(dir)));
  }
}

// The program's door.
void ReadAsTheProgram(const unsigned char* anchor, const Bytes& file) {
  const RcMemorySource source(file.data(), file.size());
  const RcTable table = RcReadTable(anchor, source);
  if (table.state != RcState::kBound && !table.entries.empty()) std::abort();
  for (const RcEntry& e : table.entries) {
    if (e.inside && (e.fileOffset > file.size() || e.size > file.size() - e.fileOffset))
      std::abort();
    std::vector<unsigned char> data(e.inside ? size_t(e.size) : 0);
    if (RcLoadEntry(e, source, data.data()) && !e.inside) std::abort();
  }
}

// rcbind's door, and a sound binding bound again.
void ReadAsRcbind(const Bytes& exe) {
  std::vector<BoundResource> entries;
  if (ReadBinding(exe, &entries) != BindingState::kBound) return;
  std::vector<ResourceData> resources;
  for (const BoundResource& r : entries) {
    if (!r.sound) return;
    if (r.offset > exe.size() || r.size > exe.size() - r.offset) std::abort();
    resources.push_back({r.type, r.id,
                         Bytes(exe.begin() + r.offset, exe.begin() + r.offset + r.size)});
  }
  Bytes again = exe;
  size_t anchor = 0;
  std::string error;
  if (!StripBinding(&again, &anchor, &error)) return;
  AppendBinding(resources, anchor, &again);
  std::vector<BoundResource> reread;
  if (ReadBinding(again, &reread) != BindingState::kBound ||
      reread.size() != resources.size())
    std::abort();
  for (size_t i = 0; i < reread.size(); ++i)
    if (!reread[i].sound || reread[i].id != resources[i].id ||
        reread[i].size != resources[i].data.size())
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + RC_ANCHOR_SIZE) return 0;
  unsigned char anchor[RC_ANCHOR_SIZE];
  std::memcpy(anchor, data + 1, RC_ANCHOR_SIZE);
  Bytes file(data + 1 + RC_ANCHOR_SIZE, data + size);
  Repair(data[0], anchor, &file);
  ReadAsTheProgram(anchor, file);
  // The same bytes as an executable that carries the anchor at its start.
  Bytes exe(anchor, anchor + RC_ANCHOR_SIZE);
  exe.insert(exe.end(), file.begin(), file.end());
  ReadAsRcbind(exe);
  return 0;
}
