// Reading a resource binding from its file (see binding_reader.h).
#include "os/binding_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "os/resource_format.h"

bool RcMemorySource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  // Subtracting keeps the test from wrapping, as offset + size could. With 100 bytes held, offset
  // 90 and size 20 fail because 20 > 10.
  if (offset > size_ || size > size_ - offset) return false;
  if (size > 0) std::memcpy(buffer, data_ + offset, size);
  return true;
}

bool RcAnchorMagicIntact(const unsigned char* anchor) {
  // The stem and the last byte apart: the whole magic stays spelled out
  // only where the program's anchor is defined.
  return std::memcmp(anchor, RC_ANCHOR_MAGIC_STEM, RC_ANCHOR_MAGIC_SIZE - 1) == 0 &&
         anchor[RC_ANCHOR_MAGIC_SIZE - 1] ==
             static_cast<unsigned char>(RC_ANCHOR_MAGIC_LAST);
}

namespace {

uint64_t Get16(const unsigned char* p) { return uint64_t(p[0]) | uint64_t(p[1]) << 8; }

// The anchor's magic, assembled here so that no reader carries a whole copy
// of its own (os/resource_format.h).
std::string AnchorMagic() {
  std::string magic = RC_ANCHOR_MAGIC_STEM;
  magic += RC_ANCHOR_MAGIC_LAST;
  return magic;
}

}  // namespace

uint64_t RcLinkedEnd(const RcSource& file) {
  const uint64_t size = file.Size();
  unsigned char e[64];
  if (size < sizeof e || !file.ReadAt(0, e, sizeof e) ||
      std::memcmp(e, "\x7F" "ELF\x02\x01", 6) != 0)
    return size;
  const uint64_t phoff = RcGet64(e + 0x20), shoff = RcGet64(e + 0x28);
  const uint64_t phsize = Get16(e + 0x36), phnum = Get16(e + 0x38);
  const uint64_t shsize = Get16(e + 0x3A), shnum = Get16(e + 0x3C);
  if (phoff > size || phnum * phsize > size - phoff || shoff > size ||
      shnum * shsize > size - shoff || (phnum > 0 && phsize < 0x28) ||
      (shnum > 0 && shsize < 0x28))
    return size;
  uint64_t end = std::max<uint64_t>({64, phoff + phnum * phsize, shoff + shnum * shsize});
  const auto reach = [&](uint64_t offset, uint64_t length) {
    if (offset <= size && length <= size - offset) end = std::max(end, offset + length);
  };
  unsigned char ph[0x28];
  for (uint64_t i = 0; i < phnum; ++i) {
    if (!file.ReadAt(phoff + i * phsize, ph, sizeof ph)) return size;
    reach(RcGet64(ph + 0x08), RcGet64(ph + 0x20));  // p_offset, p_filesz
  }
  constexpr uint32_t kNoBits = 8;  // a section that takes no file bytes
  unsigned char sh[0x28];
  for (uint64_t i = 0; i < shnum; ++i) {
    if (!file.ReadAt(shoff + i * shsize, sh, sizeof sh)) return size;
    if (RcGet32(sh + 0x04) != kNoBits) reach(RcGet64(sh + 0x18), RcGet64(sh + 0x20));
  }
  return end;
}

RcAnchorSearch RcFindAnchor(const RcSource& file, uint64_t* at) {
  const std::string magic = AnchorMagic();
  const uint64_t end = RcLinkedEnd(file);
  // Read in pieces that overlap by the magic's length less one, so that a
  // magic across two pieces is found once.
  constexpr size_t kPiece = 1 << 20;
  std::vector<unsigned char> piece(kPiece + RC_ANCHOR_MAGIC_SIZE);
  int found = 0;
  for (uint64_t from = 0; from < end;) {
    const size_t length = static_cast<size_t>(
        std::min<uint64_t>(end - from, piece.size()));
    if (length < RC_ANCHOR_MAGIC_SIZE) break;
    if (!file.ReadAt(from, piece.data(), length)) return RcAnchorSearch::kNone;
    for (size_t i = 0; i + RC_ANCHOR_MAGIC_SIZE <= length;) {
      const void* hit = memmem(piece.data() + i, length - i, magic.data(),
                               RC_ANCHOR_MAGIC_SIZE);
      if (hit == nullptr) break;
      const size_t offset =
          static_cast<size_t>(static_cast<const unsigned char*>(hit) - piece.data());
      if (++found > 1) return RcAnchorSearch::kSeveral;
      *at = from + offset;
      i = offset + 1;
    }
    if (from + length >= end) break;
    from += length - (RC_ANCHOR_MAGIC_SIZE - 1);
  }
  if (found == 0 || file.Size() - *at < RC_ANCHOR_SIZE) return RcAnchorSearch::kNone;
  return RcAnchorSearch::kOne;
}

RcTable RcReadTable(const unsigned char* anchor, const RcSource& file) {
  // The state starts as kDamaged, so each early return below reports damage without setting it;
  // kBound is set only at the very end.
  RcTable table;
  if (!RcAnchorMagicIntact(anchor)) return table;
  const uint64_t offset = RcGet64(anchor + RC_ANCHOR_OFS_OFFSET);
  const uint64_t size = RcGet64(anchor + RC_ANCHOR_OFS_SIZE);
  const uint64_t check = RcGet64(anchor + RC_ANCHOR_OFS_CHECK);
  // A blank anchor has zeros in all three fields, so it is recognised before the checksum is
  // compared.
  if (offset == 0 && size == 0 && check == 0) {
    table.state = RcState::kUnbound;
    return table;
  }
  if (check != RcAnchorCheck(offset, size)) return table;

  const uint64_t fileSize = file.Size();
  if (!RcHeaderFits(offset, size, fileSize)) return table;
  unsigned char header[RC_HEADER_SIZE];
  if (!file.ReadAt(offset, header, sizeof header) ||
      std::memcmp(header, RC_BINDING_MAGIC, sizeof RC_BINDING_MAGIC) != 0)
    return table;
  uint64_t dirSize = 0;
  // The header's checksum also covers the directory and cannot be verified until that is read. The
  // count is therefore bounded first, so that a damaged one cannot size the allocation below.
  if (!RcDirectoryFits(RcGet32(header + RC_HEADER_OFS_COUNT), offset, size,
                       fileSize, &dirSize))
    return table;
  std::vector<unsigned char> directory(static_cast<size_t>(dirSize));
  if (!file.ReadAt(offset + RC_HEADER_SIZE, directory.data(), directory.size()) ||
      RcGet64(header + RC_HEADER_OFS_CHECK) !=
          RcHeaderCheck(header, directory.data(), directory.size()))
    return table;

  for (size_t at = 0; at < directory.size(); at += RC_ENTRY_SIZE) {
    const unsigned char* e = directory.data() + at;
    RcEntry entry;
    entry.type = RcGet32(e + RC_ENTRY_OFS_TYPE);
    entry.id = RcGet32(e + RC_ENTRY_OFS_ID);
    entry.size = RcGet64(e + RC_ENTRY_OFS_SIZE);
    entry.check = RcGet64(e + RC_ENTRY_OFS_CHECK);
    const uint64_t dataOffset = RcGet64(e + RC_ENTRY_OFS_OFFSET);
    // Data out of bounds do not damage the table: the entry stays listed with inside false, and
    // RcLoadEntry refuses it. Data offsets count from the start of the binding, so 100 in a
    // binding at 16 means file offset 116. The sum is formed only for entries found inside.
    entry.inside = RcDataInside(dataOffset, entry.size, offset, size, fileSize);
    entry.fileOffset = entry.inside ? offset + dataOffset : 0;
    table.entries.push_back(entry);
  }
  table.state = RcState::kBound;
  return table;
}

bool RcLoadEntry(const RcEntry& entry, const RcSource& file, void* buffer) {
  // The SIZE_MAX test matters where size_t is narrower than 64 bits; the cast below would
  // otherwise cut the size short.
  if (!entry.inside || entry.size > SIZE_MAX) return false;
  const size_t size = static_cast<size_t>(entry.size);
  // The buffer is filled before the checksum is compared, so after a false result its contents
  // must not be used.
  return file.ReadAt(entry.fileOffset, buffer, size) &&
         RcChecksum(RC_CHECK_START, buffer, size) == entry.check;
}
