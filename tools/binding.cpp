// Reading, cutting off and writing the resource binding of an executable
// in memory. The binding is read by the reader the running program uses
// (os/binding_reader.h); this file only finds the anchor, which the
// program has in memory.
#include "tools/binding.h"

#include <cstring>

#include "os/binding_reader.h"
#include "os/resource_format.h"

namespace {

// What the one anchor rule (os/binding_reader.h) finds in exe.
RcAnchorSearch FindAnchor(const Bytes& exe, size_t* anchor) {
  const RcMemorySource file(exe.data(), exe.size());
  uint64_t at = 0;
  const RcAnchorSearch search = RcFindAnchor(file, &at);
  *anchor = static_cast<size_t>(at);
  return search;
}

// With no anchor found: bytes after the executable as linked are a binding
// whose anchor is damaged, as the program that carries it finds too.
bool CarriesMore(const Bytes& exe) {
  const RcMemorySource file(exe.data(), exe.size());
  return RcLinkedEnd(file) < exe.size();
}

}  // namespace

BindingState ReadBinding(const Bytes& exe, std::vector<BoundResource>* entries) {
  entries->clear();
  size_t anchor = 0;
  switch (FindAnchor(exe, &anchor)) {
    case RcAnchorSearch::kNone:
      return CarriesMore(exe) ? BindingState::kDamaged : BindingState::kNoAnchor;
    case RcAnchorSearch::kSeveral:
      return BindingState::kSeveralAnchors;
    case RcAnchorSearch::kOne:
      break;
  }
  const RcMemorySource file(exe.data(), exe.size());
  const RcTable table = RcReadTable(exe.data() + anchor, file);
  if (table.state == RcState::kUnbound) return BindingState::kUnbound;
  if (table.state == RcState::kDamaged) return BindingState::kDamaged;
  Bytes data;
  for (const RcEntry& entry : table.entries) {
    BoundResource r;
    r.type = entry.type;
    r.id = entry.id;
    r.size = entry.size;
    r.offset = static_cast<size_t>(entry.fileOffset);
    data.resize(entry.inside ? static_cast<size_t>(entry.size) : 0);
    r.sound = RcLoadEntry(entry, file, data.data());
    entries->push_back(r);
  }
  return BindingState::kBound;
}

bool StripBinding(Bytes* exe, size_t* anchor, std::string* error) {
  switch (FindAnchor(*exe, anchor)) {
    case RcAnchorSearch::kNone:
      *error = CarriesMore(*exe) ? "carries a damaged resource binding"
                                 : "has no resource anchor (is it linked with "
                                   "the os2host resource calls?)";
      return false;
    case RcAnchorSearch::kSeveral:
      *error = kSeveralAnchorsText;
      return false;
    case RcAnchorSearch::kOne:
      break;
  }
  unsigned char* a = exe->data() + *anchor;
  const uint64_t offset = RcGet64(a + RC_ANCHOR_OFS_OFFSET);
  const uint64_t size = RcGet64(a + RC_ANCHOR_OFS_SIZE);
  const uint64_t check = RcGet64(a + RC_ANCHOR_OFS_CHECK);
  uint64_t end = exe->size();
  if (offset != 0 || size != 0 || check != 0) {
    if (check != RcAnchorCheck(offset, size) ||
        offset < *anchor + RC_ANCHOR_SIZE || offset > exe->size()) {
      *error = "carries a damaged resource binding";
      return false;
    }
    end = offset;
  }
  exe->resize(static_cast<size_t>(end));
  std::memset(exe->data() + *anchor + RC_ANCHOR_MAGIC_SIZE, 0,
              RC_ANCHOR_SIZE - RC_ANCHOR_MAGIC_SIZE);
  return true;
}

void AppendBinding(const std::vector<ResourceData>& resources, size_t anchor,
                   Bytes* exe) {
  Bytes header(RC_HEADER_SIZE, 0);
  Bytes directory(resources.size() * RC_ENTRY_SIZE, 0);
  std::memcpy(header.data(), RC_BINDING_MAGIC, sizeof RC_BINDING_MAGIC);
  RcPut32(header.data() + RC_HEADER_OFS_COUNT,
          static_cast<uint32_t>(resources.size()));
  uint64_t offset = RC_HEADER_SIZE + directory.size();
  for (size_t i = 0; i < resources.size(); ++i) {
    const ResourceData& r = resources[i];
    unsigned char* e = directory.data() + i * RC_ENTRY_SIZE;
    RcPut32(e + RC_ENTRY_OFS_TYPE, r.type);
    RcPut32(e + RC_ENTRY_OFS_ID, r.id);
    RcPut64(e + RC_ENTRY_OFS_OFFSET, offset);
    RcPut64(e + RC_ENTRY_OFS_SIZE, r.data.size());
    RcPut64(e + RC_ENTRY_OFS_CHECK,
            RcChecksum(RC_CHECK_START, r.data.data(), r.data.size()));
    offset += r.data.size();
  }
  RcPut64(header.data() + RC_HEADER_OFS_CHECK,
          RcHeaderCheck(header.data(), directory.data(), directory.size()));

  const uint64_t bindingOffset = exe->size();
  exe->insert(exe->end(), header.begin(), header.end());
  exe->insert(exe->end(), directory.begin(), directory.end());
  for (const ResourceData& r : resources)
    exe->insert(exe->end(), r.data.begin(), r.data.end());
  unsigned char* a = exe->data() + anchor;
  RcPut64(a + RC_ANCHOR_OFS_OFFSET, bindingOffset);
  RcPut64(a + RC_ANCHOR_OFS_SIZE, offset);
  RcPut64(a + RC_ANCHOR_OFS_CHECK, RcAnchorCheck(bindingOffset, offset));
}
