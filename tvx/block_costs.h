// What blocks cost the planner, in control bits plus literal bits, and
// the same for a window of blocks at once, from a mask of the bytes that
// differ between OLD and NEW.
#ifndef MENDRO_TVX_BLOCK_COSTS_H_
#define MENDRO_TVX_BLOCK_COSTS_H_

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvx_builder {

constexpr uint64_t kOpcodeBits = 2;

inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether the processor counts bits in one instruction (popcnt): not every
// x86-64 has it, so it is asked once at start.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__POPCNT__)
inline const bool kHavePopcnt = __builtin_cpu_supports("popcnt");
#endif

// The set bits of v.
inline unsigned CountBits(uint64_t v) {
#if defined(__POPCNT__)
  return unsigned(__builtin_popcountll(v));
#else
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHavePopcnt) {
    uint64_t count;
    __asm__("popcnt %1, %0" : "=r"(count) : "r"(v) : "cc");
    return unsigned(count);
  }
#endif
  v -= (v >> 1) & 0x5555555555555555ull;
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return unsigned((v * 0x0101010101010101ull) >> 56);
#endif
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

// The bit of each block's first byte, for `blocks` blocks of B bytes
// (B * blocks <= 64) placed in turn.
inline uint64_t FirstBytes(size_t B, size_t blocks) {
  uint64_t firsts = 0;
  for (size_t i = 0; i < blocks; ++i) firsts |= uint64_t(1) << (i * B);
  return firsts;
}

// The bits of `blocks` blocks of B bytes (B * blocks <= 64) placed in
// turn, whose differing bytes are the set bits of mask; firsts is
// FirstBytes(B, blocks).
inline uint64_t WindowBits(uint64_t mask, size_t B, size_t blocks,
                           uint64_t firsts) {
  if (B > 8) {  // few blocks: each weighed on its own
    const uint64_t block = (uint64_t(1) << B) - 1;
    uint64_t bits = 0;
    for (size_t i = 0; i < blocks; ++i)
      bits += InPlaceBits(B, CountBits((mask >> (i * B)) & block));
    return bits;
  }
  // Up to 8 bytes, a block with d differing bytes costs 2 bits when d is 0,
  // otherwise 2 + 8d + B as a merge, or 2 + 8d as literal data when every
  // byte differs: the window's bits follow from the counts of differing
  // bytes, of blocks with some and of blocks with all bytes differing
  // (each block's bytes folded into its first bit).
  uint64_t some = mask, all = mask;
  for (size_t k = 1; k < B; ++k) {
    some |= mask >> k;
    all &= mask >> k;
  }
  // A block with all bytes differing has some too: the merges are the
  // blocks with some but not all.
  const uint64_t merges = CountBits(some & ~all & firsts);
  return kOpcodeBits * blocks + 8 * uint64_t(CountBits(mask)) + B * merges;
}

// One bit per byte of the n <= 64 at a and b, set where they differ (bit
// i for byte i). Reads n rounded up to 8 (with SSE2, to 16) bytes of each.
inline uint64_t MismatchMask(const unsigned char* a, const unsigned char* b,
                             size_t n) {
  uint64_t mask = 0;
#if defined(__SSE2__)
  for (size_t i = 0; i < n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    uint64_t same = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    mask |= (~same & 0xFFFF) << i;
  }
#else
  for (size_t i = 0; i < n; i += 8) {
    uint64_t x = Load64(a + i) ^ Load64(b + i);
    x |= x >> 4;
    x |= x >> 2;
    x |= x >> 1;
    x &= 0x0101010101010101ull;
    // Bit 8k of x moved to bit 56 + k, the eight of them read off the top.
    mask |= ((x * 0x0102040810204080ull) >> 56) << i;
  }
#endif
  return n == 64 ? mask : mask & ((uint64_t(1) << n) - 1);
}

// The bytes MismatchMask reads of each side for n bytes.
inline size_t MaskRead(size_t n) {
#if defined(__SSE2__)
  return (n + 15) & ~size_t(15);
#else
  return (n + 7) & ~size_t(7);
#endif
}

}  // namespace tvx_builder

#endif  // MENDRO_TVX_BLOCK_COSTS_H_
