// Reading a resource binding from its file (see binding_reader.h).
#include "os/binding_reader.h"

#include <cstring>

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
