// Writes starting corpora for the fuzz targets: small valid patches made
// with the hand encoder, as plain patch files (header reader) and in the
// apply target's input form.
//
//   tvx_fuzz_seeds READHEAD_DIR APPLY_DIR
#include <cstdio>
#include <random>
#include <string>

#include "tvx/testing/patch_encoder.h"
#include "tvx/testing/random_patch.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The apply target's form: flags, patch length, patch, OLD.
std::string ApplyInput(uint8_t flags, const std::string& patch,
                       const std::string& old) {
  std::string out(1, char(flags));
  for (int i = 0; i < 4; ++i) out += char(patch.size() >> 8 * i);
  return out + patch + old;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tvx_fuzz_seeds READHEAD_DIR APPLY_DIR\n");
    return 2;
  }
  std::string readDir = argv[1], applyDir = argv[2];
  int n = 0;
  auto add = [&](uint8_t flags, const std::string& patch,
                 const std::string& old) {
    ++n;
    WriteFile(readDir + "/seed" + std::to_string(n), patch);
    WriteFile(applyDir + "/seed" + std::to_string(n),
              ApplyInput(flags, patch, old));
  };

  const std::string old = "abcdefgh";
  {
    TestPatch p(4);
    p.author = "Quorvant";
    p.oldName = p.newName = "LUMNAXIS.DLL";
    p.Merge("1011", "X");
    p.Literal("YZ");
    p.Copy();
    p.Seal("aXcdYZ", old);
    add(0x04, p.Encode(), old);
    p.Seal("aXcdYZ", old, "pw");
    add(0x06, p.Encode(), old);
  }
  {
    TestPatch p(2);
    p.Seek(4);
    p.Copy();
    p.Copy();
    p.Seal("efgh", old);
    add(0x14, p.Encode(), old);
  }
  {
    TestPatch p(1);
    p.Copy();
    p.Seal("", old);
    add(0, p.Encode(), old);
  }
  // Small random patches of every kind, some running short.
  std::mt19937 rng(2026);
  for (int found = 0; found < 24;) {
    RandomPatchCase c = MakeRandomPatch(rng, found % 3 == 2);
    if (c.patch.size() + c.old.size() > 6000) continue;
    add(uint8_t(found % 8 == 0 ? 0x34 : 0), c.patch, c.old);
    ++found;
  }
  std::printf("%d seeds\n", n);
  return 0;
}
