#include "tvx/crc32.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>


#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The standard table of the reflected polynomial 0xEDB88320: entry n is the
// register after feeding byte n through eight shift steps.
constexpr uint32_t kTable[256] = {
    0x00000000, 0x77073096, 0xEE0E612C, 0x990951BA, 0x076DC419, 0x706AF48F,
    0xE963A535, 0x9E6495A3, 0x0EDB8832, 0x79DCB8A4, 0xE0D5E91E, 0x97D2D988,
    0x09B64C2B, 0x7EB17CBD, 0xE7B82D07, 0x90BF1D91, 0x1DB71064, 0x6AB020F2,
    0xF3B97148, 0x84BE41DE, 0x1ADAD47D, 0x6DDDE4EB, 0xF4D4B551, 0x83D385C7,
    0x136C9856, 0x646BA8C0, 0xFD62F97A, 0x8A65C9EC, 0x14015C4F, 0x63066CD9,
    0xFA0F3D63, 0x8D080DF5, 0x3B6E20C8, 0x4C69105E, 0xD56041E4, 0xA2677172,
    0x3C03E4D1, 0x4B04D447, 0xD20D85FD, 0xA50AB56B, 0x35B5A8FA, 0x42B2986C,
    0xDBBBC9D6, 0xACBCF940, 0x32D86CE3, 0x45DF5C75, 0xDCD60DCF, 0xABD13D59,
    0x26D930AC, 0x51DE003A, 0xC8D75180, 0xBFD06116, 0x21B4F4B5, 0x56B3C423,
    0xCFBA9599, 0xB8BDA50F, 0x2802B89E, 0x5F058808, 0xC60CD9B2, 0xB10BE924,
    0x2F6F7C87, 0x58684C11, 0xC1611DAB, 0xB6662D3D, 0x76DC4190, 0x01DB7106,
    0x98D220BC, 0xEFD5102A, 0x71B18589, 0x06B6B51F, 0x9FBFE4A5, 0xE8B8D433,
    0x7807C9A2, 0x0F00F934, 0x9609A88E, 0xE10E9818, 0x7F6A0DBB, 0x086D3D2D,
    0x91646C97, 0xE6635C01, 0x6B6B51F4, 0x1C6C6162, 0x856530D8, 0xF262004E,
    0x6C0695ED, 0x1B01A57B, 0x8208F4C1, 0xF50FC457, 0x65B0D9C6, 0x12B7E950,
    0x8BBEB8EA, 0xFCB9887C, 0x62DD1DDF, 0x15DA2D49, 0x8CD37CF3, 0xFBD44C65,
    0x4DB26158, 0x3AB551CE, 0xA3BC0074, 0xD4BB30E2, 0x4ADFA541, 0x3DD895D7,
    0xA4D1C46D, 0xD3D6F4FB, 0x4369E96A, 0x346ED9FC, 0xAD678846, 0xDA60B8D0,
    0x44042D73, 0x33031DE5, 0xAA0A4C5F, 0xDD0D7CC9, 0x5005713C, 0x270241AA,
    0xBE0B1010, 0xC90C2086, 0x5768B525, 0x206F85B3, 0xB966D409, 0xCE61E49F,
    0x5EDEF90E, 0x29D9C998, 0xB0D09822, 0xC7D7A8B4, 0x59B33D17, 0x2EB40D81,
    0xB7BD5C3B, 0xC0BA6CAD, 0xEDB88320, 0x9ABFB3B6, 0x03B6E20C, 0x74B1D29A,
    0xEAD54739, 0x9DD277AF, 0x04DB2615, 0x73DC1683, 0xE3630B12, 0x94643B84,
    0x0D6D6A3E, 0x7A6A5AA8, 0xE40ECF0B, 0x9309FF9D, 0x0A00AE27, 0x7D079EB1,
    0xF00F9344, 0x8708A3D2, 0x1E01F268, 0x6906C2FE, 0xF762575D, 0x806567CB,
    0x196C3671, 0x6E6B06E7, 0xFED41B76, 0x89D32BE0, 0x10DA7A5A, 0x67DD4ACC,
    0xF9B9DF6F, 0x8EBEEFF9, 0x17B7BE43, 0x60B08ED5, 0xD6D6A3E8, 0xA1D1937E,
    0x38D8C2C4, 0x4FDFF252, 0xD1BB67F1, 0xA6BC5767, 0x3FB506DD, 0x48B2364B,
    0xD80D2BDA, 0xAF0A1B4C, 0x36034AF6, 0x41047A60, 0xDF60EFC3, 0xA867DF55,
    0x316E8EEF, 0x4669BE79, 0xCB61B38C, 0xBC66831A, 0x256FD2A0, 0x5268E236,
    0xCC0C7795, 0xBB0B4703, 0x220216B9, 0x5505262F, 0xC5BA3BBE, 0xB2BD0B28,
    0x2BB45A92, 0x5CB36A04, 0xC2D7FFA7, 0xB5D0CF31, 0x2CD99E8B, 0x5BDEAE1D,
    0x9B64C2B0, 0xEC63F226, 0x756AA39C, 0x026D930A, 0x9C0906A9, 0xEB0E363F,
    0x72076785, 0x05005713, 0x95BF4A82, 0xE2B87A14, 0x7BB12BAE, 0x0CB61B38,
    0x92D28E9B, 0xE5D5BE0D, 0x7CDCEFB7, 0x0BDBDF21, 0x86D3D2D4, 0xF1D4E242,
    0x68DDB3F8, 0x1FDA836E, 0x81BE16CD, 0xF6B9265B, 0x6FB077E1, 0x18B74777,
    0x88085AE6, 0xFF0F6A70, 0x66063BCA, 0x11010B5C, 0x8F659EFF, 0xF862AE69,
    0x616BFFD3, 0x166CCF45, 0xA00AE278, 0xD70DD2EE, 0x4E048354, 0x3903B3C2,
    0xA7672661, 0xD06016F7, 0x4969474D, 0x3E6E77DB, 0xAED16A4A, 0xD9D65ADC,
    0x40DF0B66, 0x37D83BF0, 0xA9BCAE53, 0xDEBB9EC5, 0x47B2CF7F, 0x30B5FFE9,
    0xBDBDF21C, 0xCABAC28A, 0x53B39330, 0x24B4A3A6, 0xBAD03605, 0xCDD70693,
    0x54DE5729, 0x23D967BF, 0xB3667A2E, 0xC4614AB8, 0x5D681B02, 0x2A6F2B94,
    0xB40BBE37, 0xC30C8EA1, 0x5A05DF1B, 0x2D02EF8D,};

// Slice-by-8 tables derived from kTable at compile time: kSlices[k][n] is
// the register after byte n followed by k zero bytes.
using SliceTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr SliceTables MakeSlices() {
  SliceTables s{};
  for (int n = 0; n < 256; ++n) s[0][n] = kTable[n];
  for (int k = 1; k < 8; ++k)
    for (int n = 0; n < 256; ++n)
      s[k][n] = (s[k - 1][n] >> 8) ^ kTable[s[k - 1][n] & 0xFF];
  return s;
}
constexpr SliceTables kSlices = MakeSlices();

inline uint32_t Load32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
         uint32_t(p[3]) << 24;
}

// Continue the raw register r over size bytes, eight at a time.
uint32_t SliceBy8(uint32_t r, const unsigned char* p, size_t size) {
  while (size >= 8) {
    uint32_t lo = Load32(p) ^ r;
    uint32_t hi = Load32(p + 4);
    r = kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^
        kSlices[5][(lo >> 16) & 0xFF] ^ kSlices[4][lo >> 24] ^
        kSlices[3][hi & 0xFF] ^ kSlices[2][(hi >> 8) & 0xFF] ^
        kSlices[1][(hi >> 16) & 0xFF] ^ kSlices[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size--) r = kTable[(r ^ *p++) & 0xFF] ^ (r >> 8);
  return r;
}

// Below this many bytes the table walk is as quick as setting up folding.
constexpr size_t kClmulMinimum = 64;
constexpr size_t kWideMinimum = 256;

#if (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))

// Folding constants of the reflected polynomial: powers of x modulo P,
// bit-reflected, for folding 512 bits (x^(4*128+32), x^(4*128-32)), 128
// bits (x^(128+32), x^(128-32)) and 64 bits (x^64), then P and the Barrett
// quotient floor(x^64 / P), both reflected.
constexpr uint64_t kFold512Lo = 0x154442bd4, kFold512Hi = 0x1c6e41596;
constexpr uint64_t kFold128Lo = 0x1751997d0, kFold128Hi = 0x0ccaa009e;
constexpr uint64_t kFold64 = 0x163cd6124;
constexpr uint64_t kPoly = 0x1db710641, kBarrettMu = 0x1f7011641;
// For folding 2048 bits (x^(2048+32), x^(2048-32)): four 512-bit registers
// of four lanes each.
constexpr uint64_t kFold2048Lo = 0x11542778a, kFold2048Hi = 0x1322d1430;

bool ClmulAvailable() {
  static const bool available = __builtin_cpu_supports("pclmul") &&
                                __builtin_cpu_supports("sse4.1");
  return available;
}

// The wide form folds four 128-bit lanes per instruction.
bool WideClmulAvailable() {
  static const bool available = ClmulAvailable() &&
                                __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("vpclmulqdq");
  return available;
}

// x * (k.low) for the low half of x, x * (k.high) for the high half, summed
// with next: one 128-bit folding step.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(
    __m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Fold the 128-bit remainder x forward over size more bytes (a multiple of
// 16) and reduce it to the 32-bit raw register.
__attribute__((target("pclmul,sse4.1"))) inline uint32_t FoldTail(
    __m128i x0, const unsigned char* p, size_t size) {
  const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);
  for (; size >= 16; p += 16, size -= 16)
    x0 = Fold(x0, k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));

  // 128 bits to 64: the low half times x^(128-32), plus the high half.
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 8),
                     _mm_clmulepi64_si128(x0, k128, 0x10));
  // 64 bits to 32 (plus the 32 bits still to reduce).
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i high = _mm_srli_si128(x0, 4);
  x0 = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32),
                            _mm_set_epi64x(0, kFold64), 0x00);
  x0 = _mm_xor_si128(x0, high);
  // Barrett reduction to the 32-bit remainder.
  const __m128i poly = _mm_set_epi64x(kBarrettMu, kPoly);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  return uint32_t(_mm_extract_epi32(_mm_xor_si128(t, x0), 1));
}

// Continue the raw register r over size bytes (a multiple of 16, at least
// 64) by carry-less multiplication: four 128-bit lanes are folded forward
// 64 bytes at a time, then folded into one and reduced.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldClmul(
    uint32_t r, const unsigned char* p, size_t size) {
  auto load = [](const unsigned char* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(r)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  size -= 64;

  const __m128i k512 = _mm_set_epi64x(kFold512Hi, kFold512Lo);
  for (; size >= 64; p += 64, size -= 64) {
    x0 = Fold(x0, k512, load(p));
    x1 = Fold(x1, k512, load(p + 16));
    x2 = Fold(x2, k512, load(p + 32));
    x3 = Fold(x3, k512, load(p + 48));
  }

  const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);
  x0 = Fold(x0, k128, x1);
  x0 = Fold(x0, k128, x2);
  x0 = Fold(x0, k128, x3);
  return FoldTail(x0, p, size);
}

#define MENDRO_WIDE_TARGET \
  __attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq")))

// The pair of constants (hi, lo) in each of the four lanes.
MENDRO_WIDE_TARGET inline __m512i Broadcast(uint64_t hi, uint64_t lo) {
  return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

// The 512-bit form of Fold: four lanes at once.
MENDRO_WIDE_TARGET inline __m512i FoldWide(__m512i x, __m512i k,
                                           __m512i next) {
  __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

// As FoldClmul for at least 256 bytes: sixteen lanes in four 512-bit
// registers are folded forward 256 bytes at a time, then brought down to
// one register, one lane, and reduced.
MENDRO_WIDE_TARGET uint32_t FoldClmulWide(uint32_t r, const unsigned char* p,
                                          size_t size) {
  __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(p),
                                _mm512_zextsi128_si512(
                                    _mm_cvtsi32_si128(int(r))));
  __m512i z1 = _mm512_loadu_si512(p + 64);
  __m512i z2 = _mm512_loadu_si512(p + 128);
  __m512i z3 = _mm512_loadu_si512(p + 192);
  p += 256;
  size -= 256;

  const __m512i k2048 = Broadcast(kFold2048Hi, kFold2048Lo);
  for (; size >= 256; p += 256, size -= 256) {
    z0 = FoldWide(z0, k2048, _mm512_loadu_si512(p));
    z1 = FoldWide(z1, k2048, _mm512_loadu_si512(p + 64));
    z2 = FoldWide(z2, k2048, _mm512_loadu_si512(p + 128));
    z3 = FoldWide(z3, k2048, _mm512_loadu_si512(p + 192));
  }

  const __m512i k512 = Broadcast(kFold512Hi, kFold512Lo);
  z0 = FoldWide(z0, k512, z1);
  z0 = FoldWide(z0, k512, z2);
  z0 = FoldWide(z0, k512, z3);
  for (; size >= 64; p += 64, size -= 64)
    z0 = FoldWide(z0, k512, _mm512_loadu_si512(p));

  const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);
  __m128i x0 = _mm512_maskz_extracti32x4_epi32(0xF, z0, 0);
  x0 = Fold(x0, k128, _mm512_maskz_extracti32x4_epi32(0xF, z0, 1));
  x0 = Fold(x0, k128, _mm512_maskz_extracti32x4_epi32(0xF, z0, 2));
  x0 = Fold(x0, k128, _mm512_maskz_extracti32x4_epi32(0xF, z0, 3));
  return FoldTail(x0, p, size);
}

#else

bool ClmulAvailable() { return false; }
bool WideClmulAvailable() { return false; }
uint32_t FoldClmul(uint32_t r, const unsigned char*, size_t) { return r; }
uint32_t FoldClmulWide(uint32_t r, const unsigned char*, size_t) {
  return r;
}

#endif

}  // namespace

uint32_t Crc32Update(uint32_t byte, uint32_t crc) {
  uint32_t index = (crc ^ byte ^ 0xFFu) & 0xFFu;
  return kTable[index] ^ (crc >> 8) ^ 0xFF000000u;
}

uint32_t Crc32Buffer(uint32_t crc, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t r = ~crc;  // the raw register
  if (size >= kClmulMinimum && ClmulAvailable()) {
    size_t whole = size & ~size_t(15);
    r = whole >= kWideMinimum && WideClmulAvailable()
            ? FoldClmulWide(r, p, whole)
            : FoldClmul(r, p, whole);
    p += whole;
    size -= whole;
  }
  return ~SliceBy8(r, p, size);
}

uint32_t Crc32String(const char* text) {
  return Crc32Buffer(0, text, std::strlen(text));
}

uint32_t NameHash(const char* text) {
  uint32_t h = 0;
  for (uint32_t i = 0; text[i] != '\0'; ++i)
    h = Crc32Update(static_cast<unsigned char>(text[i]), h) ^ i;
  return h;
}

unsigned char* Crc32ReadBuffer(size_t* capacity) {
  // Reads this large go straight from the file into the buffer, which still
  // fits the processor's cache when the checksum walks it. The buffer is
  // taken once per thread and kept: an apply checksums several files, and a
  // fresh buffer each time costs more than a small file's checksum.
  static constexpr size_t kChunk = size_t(1) << 18;
  thread_local std::unique_ptr<unsigned char[]> heap;
  thread_local unsigned char fallback[4096];
  if (!heap) heap.reset(new (std::nothrow) unsigned char[kChunk]);
  *capacity = heap ? kChunk : sizeof fallback;
  return heap ? heap.get() : fallback;
}

uint32_t Crc32Stream(uint32_t crc, std::FILE* f) {
  size_t capacity;
  unsigned char* buf = Crc32ReadBuffer(&capacity);
  size_t got;
  while ((got = std::fread(buf, 1, capacity, f)) > 0)
    crc = Crc32Buffer(crc, buf, got);
  return crc;
}
