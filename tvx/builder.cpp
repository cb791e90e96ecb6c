#include "tvx/builder.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "os/os2.h"
#include "tvx/crc32.h"
#include "tvx/format.h"

namespace {

// ---------------------------------------------------------------------------
// Costs of the block kinds, in control bits plus literal bits.

constexpr uint64_t kOpcodeBits = 2;
constexpr uint64_t kOffsetBits = 24;
// Offsets a jump can reach: 0 to TVX_MAX_SEEK_OFFSET.
constexpr size_t kJumpReach = size_t(TVX_MAX_SEEK_OFFSET) + 1;

// Bytes of OLD and NEW that differ among the n at a and b.
inline size_t Mismatches(const unsigned char* a, const unsigned char* b,
                         size_t n) {
  size_t d = 0;
  for (size_t i = 0; i < n; ++i) d += a[i] != b[i];
  return d;
}

inline bool Same(const unsigned char* a, const unsigned char* b, size_t n) {
  return std::memcmp(a, b, n) == 0;
}

// A block of length L at the current OLD position with d differing bytes:
// BLOCK_COPY when none differ, otherwise the cheaper of BLOCK_MERGE (one
// bit per byte plus the replaced bytes) and BLOCK_LITERAL.
inline uint64_t MergeBits(size_t L, size_t d) {
  return kOpcodeBits + L + 8 * uint64_t(d);
}
inline uint64_t LiteralBits(size_t L) { return kOpcodeBits + 8 * uint64_t(L); }
inline uint64_t InPlaceBits(size_t L, size_t d) {
  return d == 0 ? kOpcodeBits : std::min(MergeBits(L, d), LiteralBits(L));
}

// ---------------------------------------------------------------------------
// The control stream: bits packed from bit 0 of each byte upwards, bytes in
// order; unused high bits of the last byte stay 0.

class BitWriter {
 public:
  // Append the count (at most 32) low bits of value, bit 0 first.
  void Put(uint32_t value, unsigned count) {
    acc_ |= uint64_t(value & (count == 32 ? ~0u : (1u << count) - 1)) << fill_;
    fill_ += count;
    while (fill_ >= 8) {
      bytes_.push_back(static_cast<unsigned char>(acc_));
      acc_ >>= 8;
      fill_ -= 8;
    }
  }
  // The opcode's high bit is taken first.
  void PutOpcode(TvxBlockKind kind) { Put((kind >> 1) | (kind & 1) << 1, 2); }

  // The bytes written, the last one completed with zero bits.
  std::vector<unsigned char> Finish() {
    if (fill_ > 0) bytes_.push_back(static_cast<unsigned char>(acc_));
    acc_ = 0;
    fill_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<unsigned char> bytes_;
  uint64_t acc_ = 0;
  unsigned fill_ = 0;
};

// ---------------------------------------------------------------------------
// Large buffers.

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Ask for large pages under the n bytes at p: a 16 MiB input or table is
// otherwise faulted in 4 KiB at a time, which costs as much as the
// planning itself. Only a hint; where there is none, nothing happens.
void AdviseLargePages(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  const uintptr_t page = 4096;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (end > begin)
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

// ---------------------------------------------------------------------------
// Index of the jump targets: the 8-byte grams of OLD at every step-th offset
// below 16 MiB, hashed into a table of one entry per bucket (the lowest
// offset wins a shared bucket). The step grows with OLD so that the table
// stays at 4 Mi entries (16 MiB) at most.
//
// An entry holds offset + 1 in its low 25 bits, so that the zeroed memory
// calloc hands out lazily is already the empty table, and 7 more bits of
// the gram's hash above, which turn away most grams that merely share the
// bucket without a look at OLD.

constexpr size_t kGram = 8;
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
constexpr unsigned kMaxBucketBits = 22;
constexpr unsigned kOffsetFieldBits = 25;  // offsets below 2^24, plus one
constexpr unsigned kTagBits = 32 - kOffsetFieldBits;

inline uint64_t LoadGram(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class JumpIndex {
 public:
  JumpIndex(const unsigned char* old, size_t oldSize) {
    const size_t maxBuckets = size_t(1) << kMaxBucketBits;
    size_t reach = std::min(oldSize, kJumpReach);
    step_ = std::max<size_t>(1, (reach + maxBuckets - 1) / maxBuckets);
    if (oldSize < kGram) return;
    size_t last = std::min(reach - 1, oldSize - kGram);  // last gram start
    size_t count = last / step_ + 1;
    unsigned bits = 10;
    while ((size_t(1) << bits) < count && bits < kMaxBucketBits) ++bits;
    shift_ = 64 - bits;
    table_.reset(
        static_cast<uint32_t*>(std::calloc(size_t(1) << bits, sizeof(uint32_t))));
    if (!table_) throw std::bad_alloc();
    AdviseLargePages(table_.get(), sizeof(uint32_t) << bits);
    for (size_t i = count; i-- > 0;) {
      size_t q = i * step_;
      uint64_t h = Hash(old + q);
      table_[h >> shift_] = uint32_t(q + 1) | Tag(h) << kOffsetFieldBits;
    }
  }

  // Positions of OLD that are indexed are the multiples of step().
  size_t step() const { return step_; }

  // An indexed OLD offset whose gram probably equals the 8 bytes at gram,
  // or kNoOffset.
  uint32_t Find(const unsigned char* gram) const {
    if (!table_) return kNoOffset;
    uint64_t h = Hash(gram);
    uint32_t entry = table_[h >> shift_];
    if (entry == 0 || entry >> kOffsetFieldBits != Tag(h)) return kNoOffset;
    return (entry & ((1u << kOffsetFieldBits) - 1)) - 1;
  }

  // Start loading the bucket of the gram at gram, which Find will want soon.
  void Prefetch(const unsigned char* gram) const {
#if defined(__GNUC__) || defined(__clang__)
    if (table_) __builtin_prefetch(&table_[Hash(gram) >> shift_]);
#else
    (void)gram;
#endif
  }

 private:
  static uint64_t Hash(const unsigned char* p) {
    return LoadGram(p) * 0x9E3779B97F4A7C15ull;
  }
  // The hash bits just below those that choose the bucket.
  uint32_t Tag(uint64_t h) const {
    return uint32_t(h >> (shift_ - kTagBits)) & ((1u << kTagBits) - 1);
  }

  std::unique_ptr<uint32_t[], FreeDeleter> table_;
  size_t step_ = 1;
  unsigned shift_ = 64;
};

// ---------------------------------------------------------------------------
// The block planner: walks NEW block by block, following the OLD position
// exactly as the applier will, and writes each block's control bits and
// literal bytes.

class BlockPlanner {
 public:
  BlockPlanner(const unsigned char* old, size_t oldSize,
               const unsigned char* neu, size_t newSize, unsigned blockSize)
      : old_(old),
        oldSize_(oldSize),
        new_(neu),
        newSize_(newSize),
        blockSize_(blockSize),
        index_(old, oldSize),
        window_(std::max<size_t>(2, 64 / blockSize)) {}

  // Plan every block, then the final BLOCK_COPY of length 0.
  void Run() {
    for (size_t n = 0; n < newSize_;) {
      size_t L = std::min<size_t>(blockSize_, newSize_ - n);
      PlanBlock(n, L);
      n += L;
    }
    control_.PutOpcode(BLOCK_COPY);
    ++stats_.copyBlocks;
  }

  std::vector<unsigned char> TakeControl() { return control_.Finish(); }
  std::vector<unsigned char> TakeLiteral() { return std::move(literal_); }
  const TvxBuildStats& stats() const { return stats_; }

 private:
  // Choose and write the block of length L at NEW offset n.
  void PlanBlock(size_t n, size_t L) {
    if (Fits(pos_, L) && Same(old_ + pos_, new_ + n, L)) {
      control_.PutOpcode(BLOCK_COPY);
      pos_ += L;
      ++stats_.copyBlocks;
      return;
    }
    uint64_t jumpCost = 0;
    size_t target = BestJump(n, L, &jumpCost);
    if (target != kNoTarget && jumpCost < WindowCost(pos_, n)) {
      WriteJump(target, L);
      return;
    }
    if (Fits(pos_, L)) {
      size_t d = Mismatches(old_ + pos_, new_ + n, L);
      if (MergeBits(L, d) < LiteralBits(L)) {
        WriteMerge(n, L);
        return;
      }
    }
    WriteLiteral(n, L);
  }

  bool Fits(size_t at, size_t L) const {
    return at <= oldSize_ && L <= oldSize_ - at;
  }

  // Estimated bits for the next window_ blocks from NEW offset n when OLD
  // is followed from offset at: each block copied, merged or taken as
  // literal in place.
  uint64_t WindowCost(size_t at, size_t n) const {
    uint64_t bits = 0;
    for (size_t i = 0; i < window_ && n < newSize_; ++i) {
      size_t L = std::min<size_t>(blockSize_, newSize_ - n);
      bits += Fits(at, L) ? InPlaceBits(L, Mismatches(old_ + at, new_ + n, L))
                          : LiteralBits(L);
      at += L;
      n += L;
    }
    return bits;
  }

  static constexpr size_t kNoTarget = ~size_t(0);
  // NEW offsets looked up per block, at least: a gram common in OLD (text,
  // padding) is then not the only clue to where the block comes from.
  static constexpr size_t kMinProbes = 4;
  static constexpr size_t kPrefetchAhead = 64;

  // The reachable OLD offset that holds the block at n exactly and is
  // cheapest to follow over the window, with that cost (jump included);
  // kNoTarget when the index knows none.
  size_t BestJump(size_t n, size_t L, uint64_t* cost) {
    const size_t probes = std::max<size_t>(index_.step(), kMinProbes);
    size_t end = newSize_ >= kGram ? std::min(n + probes, newSize_ - kGram + 1)
                                   : 0;
    // Each NEW offset is looked up once; blocks shorter than the probes
    // reuse the lookups of the previous block.
    for (size_t x = std::max(n, lookedUntil_); x < end; ++x) {
      found_[x % kFoundSlots] = index_.Find(new_ + x);
      // Where NEW is not found in OLD, the next blocks look up the next
      // offsets: load their buckets meanwhile.
      if (x + kPrefetchAhead < newSize_ - kGram + 1)
        index_.Prefetch(new_ + x + kPrefetchAhead);
    }
    lookedUntil_ = std::max(lookedUntil_, end);

    size_t best = kNoTarget;
    for (size_t x = n; x < end; ++x) {
      uint32_t hit = found_[x % kFoundSlots];
      size_t back = x - n;
      if (hit == kNoOffset || hit < back) continue;
      size_t q = hit - back;
      if (q == best || q > TVX_MAX_SEEK_OFFSET || !Fits(q, L) ||
          !Same(old_ + q, new_ + n, L))
        continue;
      uint64_t bits = kOffsetBits + WindowCost(q, n);
      if (best == kNoTarget || bits < *cost) {
        best = q;
        *cost = bits;
      }
    }
    return best;
  }

  void WriteJump(size_t target, size_t L) {
    control_.PutOpcode(BLOCK_SEEK_COPY);
    control_.Put(uint32_t(target), kOffsetBits);
    pos_ = target + L;
    ++stats_.seekBlocks;
  }

  void WriteMerge(size_t n, size_t L) {
    control_.PutOpcode(BLOCK_MERGE);
    const unsigned char* o = old_ + pos_;
    const unsigned char* w = new_ + n;
    for (size_t j = 0; j < L; j += 32) {
      size_t count = std::min<size_t>(32, L - j);
      uint32_t keep = 0;
      for (size_t k = 0; k < count; ++k) {
        if (o[j + k] == w[j + k]) {
          keep |= 1u << k;
        } else {
          literal_.push_back(w[j + k]);
        }
      }
      control_.Put(keep, unsigned(count));
    }
    pos_ += L;
    ++stats_.mergeBlocks;
  }

  void WriteLiteral(size_t n, size_t L) {
    control_.PutOpcode(BLOCK_LITERAL);
    literal_.insert(literal_.end(), new_ + n, new_ + n + L);
    ++stats_.literalBlocks;
  }

  const unsigned char* old_;
  size_t oldSize_;
  const unsigned char* new_;
  size_t newSize_;
  unsigned blockSize_;
  JumpIndex index_;
  size_t window_;  // blocks looked ahead when weighing a jump

  size_t pos_ = 0;  // the applier's OLD position
  static constexpr size_t kFoundSlots = 8;  // above any count of probes
  uint32_t found_[kFoundSlots] = {};
  size_t lookedUntil_ = 0;

  BitWriter control_;
  std::vector<unsigned char> literal_;
  TvxBuildStats stats_;
};

// ---------------------------------------------------------------------------
// The header and strings.

// A built patch in its three parts: header with strings, control stream,
// literal data.
struct PatchParts {
  std::vector<unsigned char> head;
  std::vector<unsigned char> control;
  std::vector<unsigned char> literal;
};

// The password as the engine keeps it: up to its first NUL, at most 127
// characters.
std::string EnginePassword(const std::string& text) {
  std::string kept(text.c_str());
  if (kept.size() > 127) kept.resize(127);
  return kept;
}

bool CheckOptions(const TvxBuildOptions& o, std::string* error) {
  if (o.blockSize < 1 || o.blockSize > TVX_MAX_BLOCK_SIZE) {
    *error = "block size must be 1 to 256";
    return false;
  }
  struct {
    const std::string& text;
    size_t limit;
    const char* what;
  } strings[] = {{o.author, 255, "author"},
                 {o.oldName, 255, "OLD name"},
                 {o.newName, 255, "NEW name"},
                 {o.comment, TVX_MAX_COMMENT, "comment"}};
  for (const auto& s : strings) {
    if (s.text.size() > s.limit) {
      *error = std::string(s.what) + " longer than " +
               std::to_string(s.limit) + " bytes";
      return false;
    }
  }
  std::string password = EnginePassword(o.password);
  if (!password.empty() && Crc32String(password.c_str()) == 0) {
    // The engine takes a checksum of 0 for "no password": such a patch
    // would open without it.
    *error = "this password has the checksum 0, which means no password; "
             "choose another";
    return false;
  }
  return true;
}

// Builds the parts; options already checked.
bool BuildParts(const unsigned char* oldData, size_t oldSize,
                const unsigned char* newData, size_t newSize,
                const TvxBuildOptions& o, PatchParts* parts,
                TvxBuildStats* stats, std::string* error) {
  const uint64_t blocks = (uint64_t(newSize) + o.blockSize - 1) / o.blockSize;
  if (uint64_t(newSize) > 0xFFFFFFFFu || blocks + 1 > 0xFFFFFFFFu) {
    *error = "NEW file too large for the patch format";
    return false;
  }

  BlockPlanner planner(oldData, oldSize, newData, newSize, o.blockSize);
  planner.Run();
  parts->control = planner.TakeControl();
  parts->literal = planner.TakeLiteral();
  *stats = planner.stats();

  const std::string password = EnginePassword(o.password);
  const unsigned char key =
      static_cast<unsigned char>(NameHash(password.c_str()));
  for (unsigned char& b : parts->control) b ^= key;

  const uint64_t strings = o.author.size() + o.oldName.size() +
                           o.newName.size() + o.comment.size();
  const uint64_t dataOffset =
      TVX_HEADER_SIZE + strings + parts->control.size();
  if (dataOffset > 0xFFFFFFFFu) {
    *error = "control stream too large for the patch format";
    return false;
  }

  TvxHeader h{};
  std::memcpy(h.magic, "TVX", sizeof h.magic);
  std::memcpy(h.version, "1.50", sizeof h.version);
  h.authorLength = static_cast<uint8_t>(o.author.size());
  h.oldCrc = Crc32Buffer(0, oldData, oldSize);
  h.oldNameLength = static_cast<uint8_t>(o.oldName.size());
  h.newWriteTime = o.newWriteTime.value_or(0);
  h.newAccessTime = o.newAccessTime.value_or(h.newWriteTime);
  h.spareTime = h.newWriteTime;
  h.newCrc = Crc32Buffer(0, newData, newSize);
  h.newNameLength = static_cast<uint8_t>(o.newName.size());
  h.blockSize = static_cast<uint16_t>(o.blockSize);
  h.newSize = uint32_t(newSize);
  h.controlLength = uint32_t(parts->control.size());
  h.blockCount = uint32_t(blocks + 1);
  h.dataOffset = uint32_t(dataOffset);
  h.commentLength = static_cast<uint16_t>(o.comment.size());
  h.passwordCrc = Crc32String(password.c_str());
  // NUL padded, with at least one NUL at the end.
  std::memcpy(h.builderText, o.builderText.data(),
              std::min(o.builderText.size(), sizeof h.builderText - 1));
  parts->head.resize(TVX_HEADER_SIZE);
  TvxHeaderEncode(h, parts->head.data());
  for (const std::string* s : {&o.author, &o.oldName, &o.newName, &o.comment})
    parts->head.insert(parts->head.end(), s->begin(), s->end());

  stats->blockCount = uint32_t(blocks + 1);
  stats->controlLength = uint32_t(parts->control.size());
  stats->literalLength = uint32_t(parts->literal.size());
  stats->patchSize = dataOffset + parts->literal.size();
  return true;
}

// ---------------------------------------------------------------------------
// Files.

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string FileError(const char* path, int err) {
  return std::string(path) + ": " + std::strerror(err);
}

// A file's bytes, in memory from malloc: nothing zeroes it before the
// reads fill it.
struct FileBytes {
  std::unique_ptr<unsigned char[], FreeDeleter> data;
  size_t size = 0;
  struct stat identity = {};  // device and inode of the file read
};

// Read the whole file at path into *bytes; with mtime set, also give its
// modification time in seconds since 1970 (0 when it does not fit).
bool ReadWholeFile(const char* path, FileBytes* bytes, uint32_t* mtime,
                   std::string* error) {
  errno = 0;
  File f(OsFileOpen(path, "rb"));
  if (!f) {
    *error = FileError(path, errno ? errno : ENOENT);
    return false;
  }
  struct stat& st = bytes->identity;
  if (fstat(fileno(f.get()), &st) != 0) st = {};
  if (S_ISDIR(st.st_mode)) {
    *error = FileError(path, EISDIR);
    return false;
  }
  if (mtime)
    *mtime = st.st_mtime >= 0 && st.st_mtime <= 0xFFFFFFFF
                 ? uint32_t(st.st_mtime)
                 : 0;
  // One byte of room beyond the size the file had when opened finds its end
  // without growing the buffer.
  size_t capacity = (st.st_size > 0 ? size_t(st.st_size) : 0) + 1;
  bytes->data.reset(static_cast<unsigned char*>(std::malloc(capacity)));
  if (!bytes->data) throw std::bad_alloc();
  AdviseLargePages(bytes->data.get(), capacity);
  size_t have = 0;
  for (;;) {
    if (have == capacity) {  // the file grew while being read
      void* grown = std::realloc(bytes->data.get(), capacity * 2);
      if (!grown) throw std::bad_alloc();
      bytes->data.release();
      bytes->data.reset(static_cast<unsigned char*>(grown));
      capacity *= 2;
    }
    size_t got =
        std::fread(bytes->data.get() + have, 1, capacity - have, f.get());
    if (got == 0) break;
    have += got;
  }
  bytes->size = have;
  if (std::ferror(f.get())) {
    *error = FileError(path, errno ? errno : EIO);
    return false;
  }
  return true;
}

// Whether path names an existing file that is the one read into bytes.
bool IsFileRead(const char* path, const FileBytes& bytes) {
  File f(OsFileOpen(path, "rb"));
  struct stat st;
  return f && fstat(fileno(f.get()), &st) == 0 && bytes.identity.st_ino != 0 &&
         st.st_dev == bytes.identity.st_dev &&
         st.st_ino == bytes.identity.st_ino;
}

// The last component of an OS/2 or host path.
std::string BareName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  return name;
}

bool WritePatchFile(const char* path, const PatchParts& parts,
                    std::string* error) {
  errno = 0;
  File f(OsFileOpen(path, "wb"));
  if (!f) {
    *error = FileError(path, errno ? errno : EACCES);
    return false;
  }
  bool ok = true;
  for (const auto* part : {&parts.head, &parts.control, &parts.literal})
    if (!part->empty() &&
        std::fwrite(part->data(), 1, part->size(), f.get()) != part->size())
      ok = false;
  int err = errno;
  if (std::fclose(f.release()) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    *error = FileError(path, err ? err : EIO);
    DosDelete(path);
  }
  return ok;
}

}  // namespace

bool TvxBuild(const unsigned char* oldData, size_t oldSize,
              const unsigned char* newData, size_t newSize,
              const TvxBuildOptions& options, std::vector<unsigned char>* patch,
              TvxBuildStats* stats, std::string* error) {
  patch->clear();
  if (!CheckOptions(options, error)) return false;
  TvxBuildStats local;
  try {
    PatchParts parts;
    if (!BuildParts(oldData, oldSize, newData, newSize, options, &parts,
                    stats ? stats : &local, error))
      return false;
    patch->reserve(parts.head.size() + parts.control.size() +
                   parts.literal.size());
    for (const auto* part : {&parts.head, &parts.control, &parts.literal})
      patch->insert(patch->end(), part->begin(), part->end());
  } catch (const std::bad_alloc&) {
    patch->clear();
    *error = "out of memory";
    return false;
  }
  return true;
}

bool TvxBuildFile(const char* oldPath, const char* newPath,
                  const char* patchPath, const TvxBuildOptions& options,
                  TvxBuildStats* stats, std::string* error) {
  TvxBuildOptions o = options;
  if (o.oldName.empty()) o.oldName = BareName(oldPath);
  if (o.newName.empty()) o.newName = BareName(newPath);
  if (!CheckOptions(o, error)) return false;
  TvxBuildStats local;
  try {
    FileBytes oldBytes, newBytes;
    uint32_t mtime = 0;
    if (!ReadWholeFile(oldPath, &oldBytes, nullptr, error) ||
        !ReadWholeFile(newPath, &newBytes, &mtime, error))
      return false;
    // Writing the patch would destroy an input (the user would learn it
    // only when the patch is applied).
    if (IsFileRead(patchPath, oldBytes) || IsFileRead(patchPath, newBytes)) {
      *error = std::string(patchPath) + ": is OLD or NEW itself";
      return false;
    }
    if (!o.newWriteTime) o.newWriteTime = mtime;
    if (!o.newAccessTime) o.newAccessTime = *o.newWriteTime;
    PatchParts parts;
    if (!BuildParts(oldBytes.data.get(), oldBytes.size, newBytes.data.get(),
                    newBytes.size, o, &parts, stats ? stats : &local, error))
      return false;
    // The inputs are no longer needed while the patch is written.
    oldBytes = {};
    newBytes = {};
    return WritePatchFile(patchPath, parts, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}
