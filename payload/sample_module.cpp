/*
 * Builds made-up OS/2 modules from a seed and writes them as LX-shaped images of an exact size. A
 * module is kept as lists of functions, strings and exports, and turned into bytes by Serialise.
 * MakeSampleModule fills the lists for level 1, NextRelease edits a copy of them for a later
 * level, and both only come near the wanted size; LayOutModule then trims and pads to it.
 * TinyModule serves sizes of a few bytes and uses none of those lists. Choices are drawn from one
 * Prng per call, so adding, dropping or moving a draw changes what the later draws produce.
 */
#include "payload/sample_module.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Virtual addresses the code refers to: code, data (strings) and the
// import slots.
constexpr uint32_t CODE_BASE = 0x00010000;
constexpr uint32_t DATA_BASE = 0x00020000;
constexpr uint32_t IMPORT_BASE = 0x00030000;
// This is also the length of the MZ stub, which has to end exactly where the LX header begins.
constexpr size_t LX_HEADER_OFFSET = 0x80;
constexpr size_t LX_HEADER_SIZE = 176;
constexpr size_t OBJECT_ENTRY_SIZE = 24;
constexpr size_t OBJECT_COUNT = 3;

// The draws below name the table lengths as plain numbers: 15 verbs, 15 nouns and 16 phrases.
// Whoever adds or removes an entry must change the matching Below calls.
const char* const VERBS[] = {"Init",  "Term",   "Open",  "Close", "Query",
                             "Set",   "Draw",   "Load",  "Save",  "Find",
                             "Count", "Notify", "Begin", "End",   "Reset"};
const char* const NOUNS[] = {"State", "Window", "Item",  "Path",  "Color",
                             "Frame", "Table",  "Entry", "Mode",  "Font",
                             "Page",  "Object", "Queue", "Shade", "Drawer"};
// The % marks are part of the sample text; Message joins these strings and does not format them.
const char* const PHRASES[] = {
    "cannot open %s",          "%s is not a valid setting",
    "out of memory",           "the object %s is locked",
    "page %d of %d",           "drive %c: is not ready",
    "press Enter to continue", "%s: unknown keyword",
    "cannot load module %s",   "the window cannot be created",
    "invalid color %lx",       "saving %s",
    "%d items selected",       "the path %s is too long",
    "printing is not possible", "the queue %s is empty"};

// Writes the low byte first, over bytes that must already exist: 0x1234 becomes 34 12. Higher bits
// are dropped.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append(Bytes& b, std::initializer_list<uint8_t> bytes) {
  b.insert(b.end(), bytes);
}
void Append32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void AlignTo(Bytes& b, size_t alignment, uint8_t fill) {
  while (b.size() % alignment != 0) b.push_back(fill);
}

std::string VersionText(uint32_t level) {
  return "1.50." + std::to_string(level);
}

// Module name with only its first letter in upper case: LUMNAXIS -> Lumnaxis.
std::string Capitalised(const std::string& name) {
  std::string s = name;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] - 'A' + 'a');
  return s;
}

// A name the module does not export yet.
std::string ExportName(const SampleModule& m, Prng& r) {
  std::string name;
  // There are 15 * 15 = 225 verb and noun pairs, so a large module can run out of them. After 1000
  // tries the last name gets the export count as a suffix; exports are only appended, so that
  // number grows with each one.
  for (int tries = 0; tries < 1000; ++tries) {
    name = Capitalised(m.name) + VERBS[r.Below(15)] + NOUNS[r.Below(15)];
    if (std::find(m.exports.begin(), m.exports.end(), name) == m.exports.end())
      return name;
  }
  return name + std::to_string(m.exports.size());  // every pair is taken
}

// A message with the next number of the module's message file.
std::string Message(SampleModule& m, Prng& r) {
  char number[16];
  // The counter lives in the module and is copied with it, so a later release goes on numbering
  // where the earlier one stopped and does not reuse the number of a removed message.
  std::snprintf(number, sizeof number, "LMN%04u%c: ", m.nextMessage++,
                "EWI"[r.Below(3)]);
  std::string text = m.name + " " + number + PHRASES[r.Below(16)];
  if (r.Below(3) == 0) text += std::string(" (") + NOUNS[r.Below(15)] + ")";
  // NextRelease relies on this closing newline when it inserts words just before it.
  return text + "\n";
}

// One function as a compiler of the time emits it: frame set-up, a body
// of moves, compares, branches and calls, frame tear-down, padding.
Function MakeFunction(Prng& r) {
  Function f;
  Bytes& c = f.code;
  // Notes the operand's offset before adding the byte. NextRelease later changes these bytes in
  // place, which leaves the instruction's length and the offsets after it as they were.
  auto imm8 = [&](uint8_t value) {
    f.immediates.push_back(c.size());
    c.push_back(value);
  };
  Append(c, {0x55, 0x8B, 0xEC});  // push ebp; mov ebp, esp
  if (r.Below(2) == 0) {
    Append(c, {0x83, 0xEC});  // sub esp, imm8
    imm8(static_cast<uint8_t>(4 * r.Between(1, 32)));
  }
  const uint8_t pushes[] = {0x53, 0x56, 0x57};  // push ebx, esi, edi
  const uint8_t pops[] = {0x5B, 0x5E, 0x5F};
  const uint32_t saved = r.Below(4);
  for (uint32_t i = 0; i < saved; ++i) c.push_back(pushes[i]);
  const uint32_t count = r.Between(4, 40);
  for (uint32_t i = 0; i < count; ++i) {
    // The calls hold two of the 14 cases, so they turn up twice as often as any other instruction.
    switch (r.Below(14)) {
      case 0: Append(c, {0x8B, 0x45}); imm8(static_cast<uint8_t>(8 + 4 * r.Below(6))); break;
      case 1: Append(c, {0x8B, 0x4D}); imm8(static_cast<uint8_t>(8 + 4 * r.Below(6))); break;
      // A negative offset from ebp as one byte in two's complement: a draw of 3 gives 0x100 - 12 =
      // 0xF4, which is -12.
      case 2: Append(c, {0x89, 0x45}); imm8(static_cast<uint8_t>(0x100 - 4 * r.Between(1, 16))); break;
      case 3: Append(c, {0x83, 0xC0}); imm8(static_cast<uint8_t>(r.Between(1, 0x7F))); break;
      // The compare takes four operand bytes. The low one is recorded as changeable and the three
      // zeros complete it, so the value stays within 0 to 255.
      case 4: c.push_back(0x3D); imm8(static_cast<uint8_t>(r.Below(256))); Append(c, {0x00, 0x00, 0x00}); break;
      case 5: c.push_back(0x74); imm8(static_cast<uint8_t>(r.Between(2, 0x40))); break;
      case 6: c.push_back(0x75); imm8(static_cast<uint8_t>(r.Between(2, 0x40))); break;
      case 7:
      case 8:
        c.push_back(0xE8);  // call rel32
        // Offset of the four operand bytes, past the opcode. CodeObject makes a fixup of it and
        // NextRelease moves the distance stored there.
        f.callOperands.push_back(c.size());
        // The subtraction wraps on purpose of the encoding: a draw of 0 gives 0xFFFE8000, a call
        // 0x18000 bytes backwards.
        Append32(c, r.Below(0x30000) - 0x18000);
        break;
      case 9: c.push_back(0x68); Append32(c, DATA_BASE + 4 * r.Below(0x2000)); break;
      case 10: Append(c, {0x33, 0xC0}); break;
      case 11: Append(c, {0x85, 0xC0}); break;
      case 12:
        Append(c, {0xC7, 0x45});
        imm8(static_cast<uint8_t>(0x100 - 4 * r.Between(1, 16)));
        Append32(c, r.Below(2) ? r.Below(0x100) : DATA_BASE + 4 * r.Below(0x2000));
        break;
      // A call through an import slot has an absolute address, so it is not put in callOperands:
      // it gets no fixup, and NextRelease does not shift it.
      default: Append(c, {0xFF, 0x15}); Append32(c, IMPORT_BASE + 4 * r.Below(64)); break;
    }
  }
  // Restores the registers in the reverse order of the pushes, as a stack needs.
  for (uint32_t i = saved; i > 0; --i) c.push_back(pops[i - 1]);
  Append(c, {0x8B, 0xE5, 0x5D});  // mov esp, ebp; pop ebp
  if (r.Below(3) == 0) {
    Append(c, {0xC2});  // ret imm16
    imm8(static_cast<uint8_t>(4 * r.Between(1, 4)));
    c.push_back(0x00);
  } else {
    c.push_back(0xC3);
  }
  AlignTo(c, 4, 0xCC);
  return f;
}

Bytes MzStub(size_t imageSize) {
  Bytes b(LX_HEADER_OFFSET, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // Bytes used in the last 512-byte block, then the number of blocks rounded up: an image of 1000
  // bytes gives 488 and 2.
  Put16(b, 2, static_cast<uint32_t>(imageSize % 512));
  Put16(b, 4, static_cast<uint32_t>((imageSize + 511) / 512));
  Put16(b, 8, 4);        // header paragraphs
  Put16(b, 0x10, 0xB8);  // initial sp
  Put16(b, 0x18, 0x40);  // relocation table
  Put32(b, 0x3C, LX_HEADER_OFFSET);
  const uint8_t stub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                          0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
  std::copy(stub, stub + sizeof stub, b.begin() + 0x40);
  const std::string text = "This program cannot be run in a DOS session.\r\n$";
  // The code takes 14 bytes and the text 47, so they end at 64 + 61 = 125 of the 128 bytes.
  // std::copy does not grow the vector, so a text more than 3 bytes longer would run past its end.
  std::copy(text.begin(), text.end(), b.begin() + 0x40 + sizeof stub);
  return b;
}

// Exported names as the resident name table holds them: length, name,
// ordinal; a zero length ends the table.
Bytes NameTable(const SampleModule& m) {
  Bytes b;
  auto add = [&](const std::string& name, uint32_t ordinal) {
    // The length has a single byte, so a name may have at most 255 characters.
    b.push_back(static_cast<uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(static_cast<uint8_t>(ordinal));
    b.push_back(static_cast<uint8_t>(ordinal >> 8));
  };
  // The module's own name comes first with ordinal 0 and the exports count from 1. New exports go
  // to the end of the list, so the earlier ones keep their ordinals in the next release.
  add(m.name, 0);
  for (size_t i = 0; i < m.exports.size(); ++i)
    add(m.exports[i], static_cast<uint32_t>(i + 1));
  b.push_back(0);
  return b;
}

// The code object and the offsets of its call operands (the fixups).
Bytes CodeObject(const SampleModule& m, std::vector<uint32_t>* fixups) {
  Bytes code;
  for (const Function& f : m.functions) {
    // Has to come before the code is added, while code.size() is still the function's start: an
    // operand at 9 in a function starting at 0x40 gives 0x10049.
    for (size_t at : f.callOperands)
      fixups->push_back(CODE_BASE + static_cast<uint32_t>(code.size() + at));
    code.insert(code.end(), f.code.begin(), f.code.end());
    AlignTo(code, 16, 0xCC);
  }
  return code;
}

Bytes StringTable(const SampleModule& m) {
  Bytes b;
  for (const std::string& s : m.strings) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
  AlignTo(b, 4, 0);
  return b;
}

// The header and the object table behind it. It takes sizes, not the parts themselves, because it
// stands ahead of them in the image.
Bytes LxHeader(const SampleModule& m, size_t nameTableSize, size_t codeSize,
               size_t dataSize, size_t fixupSize, size_t imageSize) {
  Bytes b(LX_HEADER_SIZE + OBJECT_COUNT * OBJECT_ENTRY_SIZE, 0);
  b[0] = 'L';
  b[1] = 'X';
  Put16(b, 8, 2);   // 80386
  Put16(b, 10, 1);  // OS/2
  Put32(b, 12, 0x00015000 + m.level);  // module version
  Put32(b, 16, m.program ? 0x00000300 : 0x00008300);
  Put32(b, 20, static_cast<uint32_t>((imageSize + 4095) / 4096));
  Put32(b, 24, 1);  // entry: object 1
  Put32(b, 32, m.program ? 2 : 0);
  Put32(b, 36, m.program ? static_cast<uint32_t>(dataSize + 0x8000) : 0);
  Put32(b, 40, 4096);
  Put32(b, 44, 12);
  Put32(b, 48, static_cast<uint32_t>(fixupSize));
  Put32(b, 56, static_cast<uint32_t>(nameTableSize + OBJECT_COUNT * OBJECT_ENTRY_SIZE));
  Put32(b, 64, LX_HEADER_SIZE);
  Put32(b, 68, OBJECT_COUNT);
  // Counted from the LX header, not from the start of the file: 176 + 3 * 24 = 248. Serialise must
  // therefore put the names directly behind the object table.
  Put32(b, 88, static_cast<uint32_t>(LX_HEADER_SIZE + OBJECT_COUNT * OBJECT_ENTRY_SIZE));
  Put32(b, 156, static_cast<uint32_t>(LX_HEADER_OFFSET + b.size() + nameTableSize));
  const uint32_t sizes[OBJECT_COUNT] = {static_cast<uint32_t>(codeSize),
                                        static_cast<uint32_t>(dataSize),
                                        static_cast<uint32_t>(fixupSize)};
  const uint32_t bases[OBJECT_COUNT] = {CODE_BASE, DATA_BASE, IMPORT_BASE};
  const uint32_t flags[OBJECT_COUNT] = {0x2005, 0x2003, 0x0001};
  // Pages are numbered from 1 and run on from object to object. Code of 5000 bytes takes 2 pages,
  // so the data object starts at page 3.
  uint32_t page = 1;
  for (size_t i = 0; i < OBJECT_COUNT; ++i) {
    const size_t at = LX_HEADER_SIZE + i * OBJECT_ENTRY_SIZE;
    const uint32_t pages = (sizes[i] + 4095) / 4096;
    Put32(b, at, sizes[i]);
    Put32(b, at + 4, bases[i]);
    Put32(b, at + 8, flags[i]);
    Put32(b, at + 12, page);
    Put32(b, at + 16, pages);
    page += pages;
  }
  return b;
}

// The image without padding.
Bytes Serialise(const SampleModule& m) {
  std::vector<uint32_t> fixupList;
  const Bytes names = NameTable(m);
  // Fills fixupList as well, so it must run before the loop that turns the list into bytes.
  const Bytes code = CodeObject(m, &fixupList);
  const Bytes strings = StringTable(m);
  Bytes fixups;
  for (uint32_t f : fixupList) Append32(fixups, f);

  const size_t headerEnd = LX_HEADER_OFFSET + LX_HEADER_SIZE +
                           OBJECT_COUNT * OBJECT_ENTRY_SIZE + names.size();
  // Must agree with the AlignTo call below: headers ending at 1000 put the code at 1008. The total
  // is worked out in advance because the stub and the header both store it.
  const size_t codeStart = (headerEnd + 15) / 16 * 16;
  const size_t imageSize = codeStart + code.size() + strings.size() + fixups.size();
  Bytes image = MzStub(imageSize);
  const Bytes lx = LxHeader(m, names.size(), code.size(), strings.size(),
                            fixups.size(), imageSize);
  image.insert(image.end(), lx.begin(), lx.end());
  image.insert(image.end(), names.begin(), names.end());
  AlignTo(image, 16, 0);
  image.insert(image.end(), code.begin(), code.end());
  const Bytes& first = m.fixupsBeforeStrings ? fixups : strings;
  const Bytes& second = m.fixupsBeforeStrings ? strings : fixups;
  image.insert(image.end(), first.begin(), first.end());
  image.insert(image.end(), second.begin(), second.end());
  return image;
}

// Replace every "1.50.<old>" in the strings with the module's own level.
void StampVersion(SampleModule& m, uint32_t oldLevel) {
  const std::string from = VersionText(oldLevel);
  const std::string to = VersionText(m.level);
  // The search goes on behind the text just put in, so a replacement is not looked at again.
  for (std::string& s : m.strings)
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
}

// Bytes a function adds to the image: its aligned code and its fixups.
size_t SpaceOf(const Function& f) {
  // Has to match CodeObject and Serialise: code rounded up to 16 and 4 bytes per fixup. A function
  // of 52 bytes with 3 calls takes 64 + 12 = 76.
  return (f.code.size() + 15) / 16 * 16 + 4 * f.callOperands.size();
}

template <typename T>
void InsertAt(std::vector<T>& v, size_t at, T item) {
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

}  // namespace

// The splitmix64 generator. Its unsigned arithmetic wraps at 64 bits, so a seed gives the same
// sequence on every host.
uint64_t Prng::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

SampleModule MakeSampleModule(const std::string& name, bool program,
                              uint32_t size, uint64_t seed) {
  Prng r(seed);
  SampleModule m;
  m.name = name;
  m.program = program;
  const std::string fileName = name + (program ? ".EXE" : ".DLL");
  // The two version lines must stay first in the list: NextRelease leaves indexes 0 and 1 out when
  // it rewords, removes or adds messages.
  m.strings.push_back("@#Quorvant:" + VersionText(1) + "#@Lumenar " + fileName);
  m.strings.push_back("Lumenar " + VersionText(1) + " (C) Quorvant 1994, 1996");
  const size_t exportCount = 4 + size / 6000;
  for (size_t i = 0; i < exportCount; ++i) m.exports.push_back(ExportName(m, r));
  size_t stringBytes = 0;
  // Messages fill about a fourteenth of the module: 140000 bytes ask for 10000. The + 1 is the
  // zero that StringTable puts after a string.
  while (stringBytes < size / 14) {
    m.strings.push_back(Message(m, r));
    stringBytes += m.strings.back().size() + 1;
  }
  // Fill with code until the image reaches its size; LayOutModule trims
  // the last function off when it went over.
  size_t estimate = Serialise(m).size();
  while (estimate < size) {
    m.functions.push_back(MakeFunction(r));
    estimate += SpaceOf(m.functions.back());
  }
  return m;
}

SampleModule NextRelease(const SampleModule& earlier, uint32_t level,
                         uint32_t size, uint64_t seed) {
  Prng r(seed);
  SampleModule m = earlier;
  // Set before StampVersion, which takes the new version from the module and the old one from its
  // argument.
  m.level = level;
  StampVersion(m, earlier.level);
  // The count before any edit; the amounts below are shares of it. The draws need at least one
  // function, and the message draws at least one message behind the version lines.
  const size_t count = m.functions.size();

  // Changed constants in a few functions.
  for (size_t i = 0; i < std::max<size_t>(1, count / 25); ++i) {
    Function& f = m.functions[r.Below(static_cast<uint32_t>(count))];
    if (f.immediates.empty()) continue;
    const size_t at = f.immediates[r.Below(static_cast<uint32_t>(f.immediates.size()))];
    // The mask is not zero, so the byte does change, and the function keeps its length.
    f.code[at] = static_cast<uint8_t>(f.code[at] ^ r.Between(1, 255));
  }
  // Code that moved in the new link: calls in a run of functions reach
  // their targets at other distances.
  const size_t run = std::max<size_t>(1, count / 8);
  // The start is drawn so that the run fits: with 800 functions the run is 100, and the last
  // possible start, 700, ends it at 799.
  const size_t from = r.Below(static_cast<uint32_t>(count - run + 1));
  // A multiple of 16, the step on which CodeObject places functions.
  const uint32_t delta = 16 * r.Between(1, 40);
  for (size_t i = from; i < from + run; ++i) {
    Function& f = m.functions[i];
    for (size_t at : f.callOperands) {
      uint32_t v = f.code[at] | f.code[at + 1] << 8 | f.code[at + 2] << 16 |
                   static_cast<uint32_t>(f.code[at + 3]) << 24;
      // Unsigned wrap makes this right for backward calls too: 0xFFFFFFF0 (-16) plus 32 gives 16.
      v += delta;
      for (int k = 0; k < 4; ++k) f.code[at + k] = static_cast<uint8_t>(v >> (8 * k));
    }
  }
  // Functions removed and functions added.
  for (size_t i = 0; i < std::max<size_t>(1, count / 80) && m.functions.size() > 2; ++i)
    m.functions.erase(m.functions.begin() + 1 +
                      r.Below(static_cast<uint32_t>(m.functions.size() - 1)));
  // More functions come than go: of 2400, 30 are removed and 40 added, and every fourth new one
  // adds an export, here 10.
  for (size_t i = 0; i < std::max<size_t>(1, count / 60); ++i) {
    InsertAt(m.functions, r.Below(static_cast<uint32_t>(m.functions.size() + 1)),
             MakeFunction(r));
    if (i % 4 == 0) m.exports.push_back(ExportName(m, r));
  }
  // Runs of functions moved elsewhere in the code.
  for (size_t i = 0; i < std::max<size_t>(1, count / 150) && m.functions.size() > 12; ++i) {
    const size_t length = r.Between(2, 8);
    const size_t start = r.Below(static_cast<uint32_t>(m.functions.size() - length));
    std::vector<Function> moved(m.functions.begin() + start,
                                m.functions.begin() + start + length);
    m.functions.erase(m.functions.begin() + start, m.functions.begin() + start + length);
    // Drawn after the run is taken out, so it is a position in the shortened list; the + 1 allows
    // the very end.
    const size_t to = r.Below(static_cast<uint32_t>(m.functions.size() + 1));
    m.functions.insert(m.functions.begin() + to, moved.begin(), moved.end());
  }
  // Messages reworded, removed and added (the two version lines stay).
  const size_t strings = m.strings.size();
  for (size_t i = 0; i < std::max<size_t>(1, strings / 40); ++i) {
    std::string& s = m.strings[2 + r.Below(static_cast<uint32_t>(strings - 2))];
    // Goes in ahead of the newline: "out of memory" becomes "out of memory in Font".
    s.insert(s.size() - 1, std::string(" in ") + NOUNS[r.Below(15)]);
  }
  for (size_t i = 0; i < std::max<size_t>(1, strings / 60) && m.strings.size() > 3; ++i)
    m.strings.erase(m.strings.begin() + 2 +
                    r.Below(static_cast<uint32_t>(m.strings.size() - 2)));
  for (size_t i = 0; i < std::max<size_t>(1, strings / 50); ++i)
    InsertAt(m.strings, 2 + r.Below(static_cast<uint32_t>(m.strings.size() - 1)),
             Message(m, r));
  // A larger module's linker laid the tables out the other way round.
  if (count > 100) m.fixupsBeforeStrings = !m.fixupsBeforeStrings;

  // New features or retired ones bring the module to its new size.
  size_t estimate = Serialise(m).size();
  // Stops once less than about one small function is wanting; LayOutModule fills the gap with
  // zeros.
  while (estimate + 64 < size) {
    Function f = MakeFunction(r);
    estimate += SpaceOf(f);
    InsertAt(m.functions, r.Below(static_cast<uint32_t>(m.functions.size() + 1)),
             std::move(f));
  }
  while (estimate > size && m.functions.size() > 2) {
    const size_t at = 1 + r.Below(static_cast<uint32_t>(m.functions.size() - 1));
    // The space must be read before the function is erased. std::min keeps the unsigned estimate
    // from wrapping below zero.
    estimate -= std::min(estimate, SpaceOf(m.functions[at]));
    m.functions.erase(m.functions.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return m;
}

// Takes functions off the module itself, so the caller's module then matches the image written,
// and a later release made from it starts from the same functions.
Bytes LayOutModule(SampleModule* module, uint32_t size) {
  Bytes image = Serialise(*module);
  while (image.size() > size && !module->functions.empty()) {
    size_t over = image.size() - size;
    while (over > 0 && !module->functions.empty()) {
      const size_t freed = SpaceOf(module->functions.back());
      module->functions.pop_back();
      // Stops at 0 instead of wrapping: 100 bytes over less 76 freed leaves 24, so one more
      // function goes. The image is built again only after enough have gone.
      over = freed >= over ? 0 : over - freed;
    }
    image = Serialise(*module);
  }
  if (image.size() > size) return Bytes();  // cannot fit: the caller fails
  // Pads with zeros to the exact size; the sizes in the headers remain those of the unpadded
  // image.
  image.resize(size, 0);
  return image;
}

// A stub with "LX" at offset 4, the name, a few instructions and the version. LUMNAXIS at level 1
// needs 7 + 8 + 7 + 6 = 28 bytes; a size too small for its parts gives an empty result, as in
// LayOutModule.
Bytes TinyModule(const std::string& name, uint32_t level, uint32_t size) {
  Bytes b = {'M', 'Z', static_cast<uint8_t>(size), 0, 'L', 'X',
             static_cast<uint8_t>(level)};
  b.insert(b.end(), name.begin(), name.end());
  Append(b, {0x55, 0x8B, 0xEC, 0x33, 0xC0});  // push ebp; mov ebp, esp; xor eax, eax
  if (level > 1) b.push_back(0x40);            // inc eax: the fix of level 2
  Append(b, {0x5D, 0xC3});                     // pop ebp; ret
  const std::string version = VersionText(level);
  b.insert(b.end(), version.begin(), version.end());
  if (b.size() > size) return Bytes();
  b.resize(size, 0);
  return b;
}
