// Reading, cutting off and writing the resource binding of an executable
// in memory. What counts as damaged follows os/resources.cpp, which reads
// the running program: a damaged anchor, header or directory hides which
// resources exist; a listed resource is sound when its data lie inside the
// binding and the file and match their checksum.
#include "tools/binding.h"

#include <cstring>

#include "os/resource_format.h"

namespace {

// The anchor's magic, assembled here so that this program carries none of
// its own (os/resource_format.h).
std::string AnchorMagic() {
  std::string magic = RC_ANCHOR_MAGIC_STEM;
  magic += RC_ANCHOR_MAGIC_LAST;
  return magic;
}

// Offset of the first anchor magic at or after from, or exe.size().
size_t FindMagic(const Bytes& exe, size_t from) {
  const std::string magic = AnchorMagic();
  if (from >= exe.size()) return exe.size();
  const void* hit = memmem(exe.data() + from, exe.size() - from, magic.data(),
                           RC_ANCHOR_MAGIC_SIZE);
  if (hit == nullptr) return exe.size();
  return static_cast<size_t>(static_cast<const unsigned char*>(hit) -
                             exe.data());
}

// Offset of the anchor, or exe.size() when there is none.
size_t FindAnchor(const Bytes& exe) {
  const size_t at = FindMagic(exe, 0);
  if (at == exe.size() || exe.size() - at < RC_ANCHOR_SIZE) return exe.size();
  return at;
}

}  // namespace

BindingState ReadBinding(const Bytes& exe, std::vector<BoundResource>* entries) {
  entries->clear();
  const size_t anchor = FindAnchor(exe);
  if (anchor == exe.size()) return BindingState::kNoAnchor;
  const unsigned char* a = exe.data() + anchor;
  const uint64_t offset = RcGet64(a + RC_ANCHOR_OFS_OFFSET);
  const uint64_t size = RcGet64(a + RC_ANCHOR_OFS_SIZE);
  const uint64_t check = RcGet64(a + RC_ANCHOR_OFS_CHECK);
  if (offset == 0 && size == 0 && check == 0) return BindingState::kUnbound;
  if (check != RcAnchorCheck(offset, size)) return BindingState::kDamaged;

  const uint64_t fileSize = exe.size();
  if (!RcHeaderFits(offset, size, fileSize)) return BindingState::kDamaged;
  const unsigned char* header = exe.data() + offset;
  if (std::memcmp(header, RC_BINDING_MAGIC, sizeof RC_BINDING_MAGIC) != 0)
    return BindingState::kDamaged;
  const uint64_t count = RcGet32(header + RC_HEADER_OFS_COUNT);
  uint64_t dirSize = 0;
  if (!RcDirectoryFits(count, offset, size, fileSize, &dirSize))
    return BindingState::kDamaged;
  const unsigned char* directory = header + RC_HEADER_SIZE;
  if (RcGet64(header + RC_HEADER_OFS_CHECK) !=
      RcHeaderCheck(header, directory, static_cast<size_t>(dirSize)))
    return BindingState::kDamaged;

  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* e = directory + i * RC_ENTRY_SIZE;
    BoundResource r;
    r.type = RcGet32(e + RC_ENTRY_OFS_TYPE);
    r.id = RcGet32(e + RC_ENTRY_OFS_ID);
    r.size = RcGet64(e + RC_ENTRY_OFS_SIZE);
    const uint64_t dataOffset = RcGet64(e + RC_ENTRY_OFS_OFFSET);
    const bool inside = RcDataInside(dataOffset, r.size, offset, size, fileSize);
    r.offset = inside ? static_cast<size_t>(offset + dataOffset) : 0;
    r.sound = inside && RcChecksum(RC_CHECK_START, exe.data() + r.offset,
                                   static_cast<size_t>(r.size)) ==
                            RcGet64(e + RC_ENTRY_OFS_CHECK);
    entries->push_back(r);
  }
  return BindingState::kBound;
}

bool StripBinding(Bytes* exe, size_t* anchor, std::string* error) {
  *anchor = FindAnchor(*exe);
  if (*anchor == exe->size()) {
    *error = "has no resource anchor (is it linked with the os2host "
             "resource calls?)";
    return false;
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
  // A second magic in the executable would leave it open which one the
  // program reads.
  if (FindMagic(*exe, *anchor + RC_ANCHOR_MAGIC_SIZE) != exe->size()) {
    *error = "holds more than one resource anchor";
    return false;
  }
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
