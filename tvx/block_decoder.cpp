#include "tvx/block_decoder.h"

#include <algorithm>

#include "tvx/bit_reader.h"
#include "tvx/stream_window.h"

namespace {

// Longest run of equal 2-bit opcodes taken from one peek.
constexpr unsigned kMaxRun = (TvxBitReader::kPeekBits - 1) / 2;

// The opcode in the two lowest bits of w; the first bit taken is the high
// bit of the opcode.
inline unsigned Opcode(uint64_t w) {
  return unsigned(((w & 1) << 1) | ((w >> 1) & 1));
}

// How many 2-bit groups from bit 0 of w repeat the opcode op (0 or 3),
// within the valid bits.
inline unsigned RunLength(uint64_t w, uint64_t valid, unsigned op) {
  uint64_t x = op == BLOCK_COPY ? w : ~w;
  x |= uint64_t(1) << std::min<uint64_t>(valid, 63);  // stop at the end
  return unsigned(__builtin_ctzll(x)) / 2;
}

class Decoder {
 public:
  explicit Decoder(const TvxDecodeJob& job)
      : h_(*job.header),
        bits_(job.control, job.controlBytes),
        old_(job.old, job.windows, TVX_WINDOW_SIZE, TVX_OLD_WINDOWS),
        literal_(job.patch, job.windows + TVX_OLD_WINDOWS * TVX_WINDOW_SIZE,
                 TVX_WINDOW_SIZE),
        out_(job.out,
             job.windows + (TVX_OLD_WINDOWS + 1) * TVX_WINDOW_SIZE,
             TVX_WINDOW_SIZE),
        literalPos_(h_.dataOffset) {
    if (job.oldHead != nullptr) old_.KeepHead(job.oldHead, job.oldHeadBytes);
  }

  // Decode the blocks up to index end - 1 (fewer when the patch runs
  // short). False once a block could not be decoded.
  bool Run(uint64_t end);
  void Finish() { out_.Flush(); }
  TvxDecoded Result() const {
    return {bits_.Position(), out_.Checksum(), out_.AllTaken(), written_, block_,
            literalPos_};
  }
  uint64_t NextBlock() const { return block_; }

 private:
  // Length of the next block.
  uint32_t BlockLength() const {
    return std::min<uint32_t>(h_.blockSize, h_.newSize - written_);
  }
  // A run of n blocks of one kind (BLOCK_COPY or BLOCK_LITERAL) whose
  // opcodes are known to be in the stream.
  bool CopyRun(unsigned op, unsigned n);
  bool CopyOne(unsigned op);
  bool Merge();
  bool SeekCopy();
  void Emit(uint32_t length) {
    out_.Commit(length);
    written_ += length;
    ++block_;
  }

  const TvxHeader& h_;
  TvxBitReader bits_;
  TvxReadWindow old_;
  TvxReadWindow literal_;
  TvxWriteWindow out_;
  uint64_t oldPos_ = 0;
  uint64_t literalPos_;
  uint32_t written_ = 0;
  uint64_t block_ = 0;
};

bool Decoder::Run(uint64_t end) {
  while (block_ < end) {
    if (!bits_.Has(2)) return false;
    uint64_t w = bits_.Peek();
    unsigned op = Opcode(w);
    bool ok;
    switch (op) {
      case BLOCK_COPY:
      case BLOCK_LITERAL: {
        uint64_t valid = std::min<uint64_t>(bits_.Remaining(), TvxBitReader::kPeekBits);
        uint64_t n = std::min<uint64_t>({RunLength(w, valid, op), kMaxRun, end - block_});
        ok = CopyRun(op, unsigned(n));
        break;
      }
      case BLOCK_MERGE: ok = Merge(); break;
      default: ok = SeekCopy(); break;
    }
    if (!ok) return false;
  }
  return true;
}

bool Decoder::CopyRun(unsigned op, unsigned n) {
  uint64_t full = uint64_t(n) * h_.blockSize;
  size_t total = size_t(std::min<uint64_t>(full, h_.newSize - written_));
  unsigned char* dst = out_.Reserve(total);
  TvxReadWindow& from = op == BLOCK_COPY ? old_ : literal_;
  uint64_t& pos = op == BLOCK_COPY ? oldPos_ : literalPos_;
  if (total > 0 && !from.Read(pos, total, dst)) {
    // The run reaches past its source: decode block by block to find the
    // last block that is whole.
    for (unsigned i = 0; i < n; ++i)
      if (!CopyOne(op)) return false;
    return true;
  }
  bits_.Skip(2 * uint64_t(n));
  pos += total;
  out_.Commit(total);
  written_ += uint32_t(total);
  block_ += n;
  return true;
}

bool Decoder::CopyOne(unsigned op) {
  uint32_t length = BlockLength();
  unsigned char* dst = out_.Reserve(length);
  TvxReadWindow& from = op == BLOCK_COPY ? old_ : literal_;
  uint64_t& pos = op == BLOCK_COPY ? oldPos_ : literalPos_;
  if (length > 0 && !from.Read(pos, length, dst)) return false;
  bits_.Skip(2);
  pos += length;
  Emit(length);
  return true;
}

bool Decoder::Merge() {
  uint32_t length = BlockLength();
  if (!bits_.Has(2 + uint64_t(length))) return false;
  unsigned char* dst = out_.Reserve(length);
  if (length > 0 && !old_.Read(oldPos_, length, dst)) return false;
  bits_.Skip(2);

  // Keep (1) or replace (0) bits, one per byte, gathered before any literal
  // byte is taken so that a short patch leaves nothing half done.
  uint64_t keep[TVX_MAX_BLOCK_SIZE / 64 + 1] = {};
  uint32_t replaced = 0;
  for (uint32_t j = 0; j < length; j += 56) {
    uint32_t chunk = std::min<uint32_t>(56, length - j);
    uint64_t mask = bits_.Peek() & ((uint64_t(1) << chunk) - 1);
    bits_.Skip(chunk);
    keep[j / 64] |= mask << (j % 64);
    if (j % 64 + chunk > 64) keep[j / 64 + 1] |= mask >> (64 - j % 64);
    replaced += chunk - unsigned(__builtin_popcountll(mask));
  }
  unsigned char literal[TVX_MAX_BLOCK_SIZE];
  if (replaced > 0 && !literal_.Read(literalPos_, replaced, literal))
    return false;
  literalPos_ += replaced;
  for (uint32_t j = 0, k = 0; k < replaced; ++j)
    if (!((keep[j / 64] >> (j % 64)) & 1)) dst[j] = literal[k++];
  oldPos_ += length;
  Emit(length);
  return true;
}

bool Decoder::SeekCopy() {
  uint32_t length = BlockLength();
  if (!bits_.Has(2 + 24)) return false;
  uint64_t offset = (bits_.Peek() >> 2) & TVX_MAX_SEEK_OFFSET;
  unsigned char* dst = out_.Reserve(length);
  if (length > 0 && !old_.Read(offset, length, dst)) return false;
  bits_.Skip(2 + 24);
  oldPos_ = offset + length;
  Emit(length);
  return true;
}

}  // namespace

TvxDecoded TvxDecodeBlocks(const TvxDecodeJob& job) {
  Decoder decoder(job);
  const uint64_t count = job.header->blockCount;
  const uint64_t interval = job.interval;
  uint64_t nextReport = 0;
  while (decoder.NextBlock() < count) {
    if (decoder.NextBlock() == nextReport) {
      // Looked up anew: the callback may replace itself.
      TvxProgressFn progress = job.progress ? *job.progress : nullptr;
      if (progress != nullptr) progress();
      nextReport += interval;
    }
    if (!decoder.Run(std::min(count, nextReport))) break;
  }
  decoder.Finish();
  return decoder.Result();
}
