// Reading a resource binding (layout in os/resource_format.h) from a file
// of any kind: the running program reads its own executable, rcbind an
// executable held in memory. Both take their verdict from here, so a
// damaged anchor, header, directory or resource reads alike in both.
#ifndef MENDRO_OS_BINDING_READER_H_
#define MENDRO_OS_BINDING_READER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes of a bound executable.
class RcSource {
 public:
  virtual ~RcSource() = default;
  virtual uint64_t Size() const = 0;
  // Read exactly size bytes at offset; false on any shortfall.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t size) const = 0;
};

// An executable held in memory.
class RcMemorySource : public RcSource {
 public:
  RcMemorySource(const unsigned char* data, size_t size)
      : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) const override;

 private:
  const unsigned char* data_;
  size_t size_;
};

enum class RcState {
  kUnbound,  // the anchor is intact and blank: no resources
  kBound,    // anchor, header and directory sound
  kDamaged,  // the anchor, header or directory is damaged or cut off:
             // which resources exist cannot be told
};

// One directory entry as the binding records it.
struct RcEntry {
  uint32_t type = 0;
  uint32_t id = 0;
  uint64_t size = 0;
  uint64_t fileOffset = 0;  // of the data in the file
  uint64_t check = 0;       // recorded checksum of the data
  bool inside = false;      // the data lie within the binding and the file
};

// The binding an anchor names, as read from its file.
struct RcTable {
  RcState state = RcState::kDamaged;
  std::vector<RcEntry> entries;  // in directory order; empty unless kBound
};

// True when the RC_ANCHOR_SIZE bytes at anchor begin with the anchor's
// magic.
bool RcAnchorMagicIntact(const unsigned char* anchor);

// Where the executable as linked ends in file: past its ELF headers,
// segments and sections. The program's anchor lies before it, in the data
// the loader maps; a binding lies after it, so no resource can pass for the
// anchor. The file's size for a file that is no 64-bit little-endian ELF
// file, or whose headers reach past the file.
uint64_t RcLinkedEnd(const RcSource& file);

// What a search for the anchor found.
enum class RcAnchorSearch {
  kNone,     // no anchor magic in the executable as linked
  kOne,      // exactly one, whole
  kSeveral,  // more than one: which the program reads cannot be told
};

// The one rule by which the program and rcbind find the anchor in an
// executable's file: the anchor is the only occurrence of its magic in the
// executable as linked (RcLinkedEnd), with room for the whole anchor after
// it. On kOne *at is its offset. A second magic anywhere before the linked
// end, blank or not, makes the file kSeveral, which both refuse.
RcAnchorSearch RcFindAnchor(const RcSource& file, uint64_t* at);

// Read and prove the table that the RC_ANCHOR_SIZE bytes at anchor name in
// file: the anchor's magic and checksum, then the header and directory,
// each bounded by the binding and the file before anything is allocated
// for it. The data of the entries are not read.
RcTable RcReadTable(const unsigned char* anchor, const RcSource& file);

// Read entry's data (entry.size bytes) from file into buffer and prove
// them: false when they do not lie inside, cannot be read or do not match
// their checksum.
bool RcLoadEntry(const RcEntry& entry, const RcSource& file, void* buffer);

#endif  // MENDRO_OS_BINDING_READER_H_
