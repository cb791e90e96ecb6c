// Writes a deterministic OLD/NEW pair of binary-like files for the
// benchmarks: OLD looks like an executable (code-like bytes, zero padding,
// string and address tables), NEW is OLD after the edits of a release
// (patched bytes and addresses, inserted and deleted runs, moved sections).
//
//   tvx_make_pair OLD NEW [SIZE_MIB]   (default 16)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Raw 64-bit outputs only: the same sequence with every library.
struct Random {
  std::mt19937_64 engine{20261216};
  uint64_t operator()(uint64_t bound) { return engine() % bound; }
};

void AppendCode(Random& rng, Bytes* b, size_t n) {
  // Opcode-like bytes from a small alphabet, with 32-bit operands.
  static const unsigned char ops[] = {0x55, 0x89, 0x8B, 0xE8, 0xFF, 0x83,
                                      0xC3, 0x74, 0x75, 0x0F, 0x50, 0x5D};
  while (n > 0) {
    b->push_back(ops[rng(sizeof ops)]);
    --n;
    if (n >= 4 && rng(3) == 0) {
      uint32_t operand = uint32_t(rng(1 << 20));
      for (int k = 0; k < 4; ++k) b->push_back(uint8_t(operand >> 8 * k));
      n -= 4;
    }
  }
}

void AppendStrings(Random& rng, Bytes* b, size_t n) {
  static const char* words[] = {"Lumenar", "module", "cannot", "open",
                                "file", "%s", "error", "LUMNCORE", "window",
                                "config", "version", "1.5", "\r\n"};
  while (n > 0) {
    const char* w = words[rng(sizeof words / sizeof *words)];
    size_t len = std::min(n, std::strlen(w) + 1);
    b->insert(b->end(), w, w + len);
    n -= len;
  }
}

void AppendAddresses(Random& rng, Bytes* b, size_t n) {
  uint32_t address = 0x10000 + uint32_t(rng(1 << 16)) * 16;
  for (; n >= 4; n -= 4, address += 4 + 4 * uint32_t(rng(4)))
    for (int k = 0; k < 4; ++k) b->push_back(uint8_t(address >> 8 * k));
  b->insert(b->end(), n, 0);
}

Bytes MakeOld(Random& rng, size_t size) {
  Bytes b;
  b.reserve(size);
  while (b.size() < size) {
    size_t n = 512 + rng(32768);
    switch (rng(8)) {
      case 0: b.insert(b.end(), rng(4096), 0); break;
      case 1: AppendStrings(rng, &b, n / 4); break;
      case 2: AppendAddresses(rng, &b, n / 4); break;
      default: AppendCode(rng, &b, n);
    }
  }
  b.resize(size);
  return b;
}

Bytes MakeNew(Random& rng, Bytes b) {
  const size_t edits = b.size() / 16384;  // 1024 for 16 MiB
  for (size_t e = 0; e < edits; ++e) {
    size_t at = rng(b.size());
    size_t run = 1 + rng(std::min<size_t>(4096, b.size() - at));
    switch (rng(10)) {
      case 0: case 1: case 2:  // patched bytes: a few scattered changes
        for (uint64_t i = 1 + rng(8); i-- > 0;)
          b[std::min(b.size() - 1, at + rng(256))] ^= uint8_t(1 + rng(255));
        break;
      case 3: case 4: {  // addresses shifted in a table
        for (size_t i = at; i + 4 <= b.size() && i < at + run; i += 16)
          b[i + 1] = uint8_t(b[i + 1] + 1);
        break;
      }
      case 5: case 6: {  // new code inserted
        Bytes extra;
        AppendCode(rng, &extra, 1 + rng(2048));
        b.insert(b.begin() + at, extra.begin(), extra.end());
        break;
      }
      case 7: case 8:  // code deleted
        b.erase(b.begin() + at, b.begin() + at + run);
        break;
      default: {  // a section moved
        Bytes moved(b.begin() + at, b.begin() + at + run);
        b.erase(b.begin() + at, b.begin() + at + run);
        size_t to = rng(b.size() + 1);
        b.insert(b.begin() + to, moved.begin(), moved.end());
      }
    }
  }
  return b;
}

bool Write(const char* path, const Bytes& b) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: tvx_make_pair OLD NEW [SIZE_MIB]\n");
    return 2;
  }
  size_t mib = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 16;
  if (mib == 0 || mib > 1024) {
    std::fprintf(stderr, "tvx_make_pair: SIZE_MIB must be 1 to 1024\n");
    return 2;
  }
  Random rng;
  Bytes old = MakeOld(rng, mib << 20);
  Bytes neu = MakeNew(rng, old);
  for (auto [path, bytes] : {std::pair{argv[1], &old}, {argv[2], &neu}}) {
    if (!Write(path, *bytes)) {
      std::perror(path);
      return 1;
    }
  }
  return 0;
}
