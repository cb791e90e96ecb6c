// Reading, cutting off and writing the resource binding of an executable
// in memory. The binding is read by the reader the running program uses
// (os/binding_reader.h); this file only finds the anchor, which the
// program has in memory.
#include "tools/binding.h"

#include <algorithm>
#include <cstring>

#include "os/binding_reader.h"
#include "os/resource_format.h"

namespace {

// The anchor's magic, assembled here so that this program carries none of
// its own (os/resource_format.h).
std::string AnchorMagic() {
  std::string magic = RC_ANCHOR_MAGIC_STEM;
  magic += RC_ANCHOR_MAGIC_LAST;
  return magic;
}

uint64_t Get16(const unsigned char* p) { return uint64_t(p[0]) | uint64_t(p[1]) << 8; }

// Where the executable as linked ends: past its ELF headers, segments and
// sections. The program's anchor lies before it, in the data the loader
// maps; a binding lies after it, so no resource can pass for the anchor.
// The file's end for a file that is no 64-bit little-endian ELF file, or
// whose headers reach past the file.
size_t LinkedEnd(const Bytes& exe) {
  const unsigned char* e = exe.data();
  const uint64_t size = exe.size();
  if (size < 64 || std::memcmp(e, "\x7F" "ELF\x02\x01", 6) != 0) return exe.size();
  const uint64_t phoff = RcGet64(e + 0x20), shoff = RcGet64(e + 0x28);
  const uint64_t phsize = Get16(e + 0x36), phnum = Get16(e + 0x38);
  const uint64_t shsize = Get16(e + 0x3A), shnum = Get16(e + 0x3C);
  if (phoff > size || phnum * phsize > size - phoff || shoff > size ||
      shnum * shsize > size - shoff || (phnum > 0 && phsize < 0x28) ||
      (shnum > 0 && shsize < 0x28))
    return exe.size();
  uint64_t end = std::max<uint64_t>({64, phoff + phnum * phsize, shoff + shnum * shsize});
  const auto reach = [&](uint64_t offset, uint64_t length) {
    if (offset <= size && length <= size - offset) end = std::max(end, offset + length);
  };
  for (uint64_t i = 0; i < phnum; ++i) {
    const unsigned char* ph = e + phoff + i * phsize;
    reach(RcGet64(ph + 0x08), RcGet64(ph + 0x20));  // p_offset, p_filesz
  }
  constexpr uint32_t kNoBits = 8;  // a section that takes no file bytes
  for (uint64_t i = 0; i < shnum; ++i) {
    const unsigned char* sh = e + shoff + i * shsize;
    if (RcGet32(sh + 0x04) != kNoBits) reach(RcGet64(sh + 0x18), RcGet64(sh + 0x20));
  }
  return static_cast<size_t>(end);
}

// Offset of the first anchor magic at or after from and before end, or
// exe.size().
size_t FindMagic(const Bytes& exe, size_t from, size_t end) {
  const std::string magic = AnchorMagic();
  if (from >= end) return exe.size();
  const void* hit = memmem(exe.data() + from, end - from, magic.data(),
                           RC_ANCHOR_MAGIC_SIZE);
  if (hit == nullptr) return exe.size();
  return static_cast<size_t>(static_cast<const unsigned char*>(hit) -
                             exe.data());
}

// Offset of the anchor in the executable as linked, or exe.size() when it
// has none.
size_t FindAnchor(const Bytes& exe) {
  const size_t at = FindMagic(exe, 0, LinkedEnd(exe));
  if (at == exe.size() || exe.size() - at < RC_ANCHOR_SIZE) return exe.size();
  return at;
}

// With no anchor found: bytes after the executable as linked are a binding
// whose anchor is damaged, as the program that carries it finds too.
bool CarriesMore(const Bytes& exe) { return LinkedEnd(exe) < exe.size(); }

}  // namespace

BindingState ReadBinding(const Bytes& exe, std::vector<BoundResource>* entries) {
  entries->clear();
  const size_t anchor = FindAnchor(exe);
  if (anchor == exe.size())
    return CarriesMore(exe) ? BindingState::kDamaged : BindingState::kNoAnchor;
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
  *anchor = FindAnchor(*exe);
  if (*anchor == exe->size()) {
    *error = CarriesMore(*exe) ? "carries a damaged resource binding"
                               : "has no resource anchor (is it linked with "
                                 "the os2host resource calls?)";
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
  if (FindMagic(*exe, *anchor + RC_ANCHOR_MAGIC_SIZE, exe->size()) !=
      exe->size()) {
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
