// Synthetic OS/2 modules for the sample Lumenar product: bytes that look
// like a linked 32-bit module (an MZ stub, an LX-style header and object
// table, exported names, x86 code, a string table, a fixup table) and a
// release step that changes them as a new build of the same sources would.
// Everything is derived from fixed seeds, so every run writes the same
// bytes on every host.
#ifndef MENDRO_PAYLOAD_SAMPLE_MODULE_H_
#define MENDRO_PAYLOAD_SAMPLE_MODULE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// A small, fixed pseudo-random sequence (splitmix64). Only this is used for
// chance, never the standard library's distributions, whose output differs
// between library versions.
class Prng {
 public:
  explicit Prng(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // A number in [0, n); n > 0.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // A number in [low, high].
  uint32_t Between(uint32_t low, uint32_t high) {
    return low + Below(high - low + 1);
  }

 private:
  uint64_t state_;
};

// One function of the code object: its bytes, and where its call operands
// (rel32) and its small immediates lie, which a rebuild changes.
struct Function {
  Bytes code;
  std::vector<size_t> callOperands;
  std::vector<size_t> immediates;
};

struct SampleModule {
  std::string name;       // module name, e.g. "LUMNAXIS"
  bool program = false;   // an .EXE rather than a DLL
  uint32_t level = 1;     // release level: 1 installed, then each update
  std::vector<std::string> exports;
  std::vector<Function> functions;
  std::vector<std::string> strings;
  bool fixupsBeforeStrings = false;  // order of the two tables in the file
  uint32_t nextMessage = 1;          // number of the next message added
};

// A module whose laid-out size is at most size and close to it.
SampleModule MakeSampleModule(const std::string& name, bool program,
                              uint32_t size, uint64_t seed);

// The module as the release of a later level builds it, of about size
// bytes: new version, edited constants and call targets, functions added,
// removed and moved, strings changed, tables reordered; then functions
// added or removed at random places until it has about the new size.
// level is above earlier.level (a level may have left the file alone).
SampleModule NextRelease(const SampleModule& earlier, uint32_t level,
                         uint32_t size, uint64_t seed);

// The file image of the module, padded with zeros to exactly size bytes.
// Trailing functions that do not fit are dropped from *module first. Empty
// when even the module without functions does not fit.
Bytes LayOutModule(SampleModule* module, uint32_t size);

// A module of only a few bytes (a forwarder stub), exactly size bytes.
Bytes TinyModule(const std::string& name, uint32_t level, uint32_t size);

#endif  // MENDRO_PAYLOAD_SAMPLE_MODULE_H_
