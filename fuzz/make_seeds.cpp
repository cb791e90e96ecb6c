// Writes starting corpora for the fuzz targets: small valid patches made
// with the hand encoder, as plain patch files (header reader, info) and in
// the apply target's input form; OLD and NEW pairs for the builder; and
// bindings of those patches for the binding reader.
//
//   tvx_fuzz_seeds READHEAD_DIR APPLY_DIR BUILDER_DIR BINDING_DIR
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <string>

#include "os/resource_format.h"
#include "tools/binding.h"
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

// The builder target's form: block size, flags, OLD's length, OLD, NEW.
std::string BuilderInput(uint8_t blockSize, const std::string& old,
                         const std::string& neu) {
  std::string out(1, char(blockSize));
  out += char(0);
  out += char(old.size());
  out += char(old.size() >> 8);
  return out + old + neu;
}

// The binding target's forms for resources bound behind some linked
// bytes: read through rcbind's door (flags 0, the anchor at the file's
// start) and through the program's (flags 2, the anchor apart, its offset
// counted in the file that follows it).
std::pair<std::string, std::string> BindingInputs(
    const std::vector<std::string>& contents) {
  std::vector<ResourceData> resources;
  uint32_t id = 1000;
  for (const std::string& c : contents)
    resources.push_back({256, id++, Bytes(c.begin(), c.end())});
  Bytes exe(RC_ANCHOR_SIZE + 16, 0xEE);
  std::memcpy(exe.data(), RC_ANCHOR_MAGIC_STEM, RC_ANCHOR_MAGIC_SIZE - 1);
  exe[RC_ANCHOR_MAGIC_SIZE - 1] = RC_ANCHOR_MAGIC_LAST;
  AppendBinding(resources, 0, &exe);
  const std::string rcbind = std::string(1, '\0') + std::string(exe.begin(), exe.end());
  Bytes anchor(exe.begin(), exe.begin() + RC_ANCHOR_SIZE);
  RcPut64(anchor.data() + RC_ANCHOR_OFS_OFFSET,
          RcGet64(anchor.data() + RC_ANCHOR_OFS_OFFSET) - RC_ANCHOR_SIZE);
  const std::string program = std::string(1, '\2') +
                              std::string(anchor.begin(), anchor.end()) +
                              std::string(exe.begin() + RC_ANCHOR_SIZE, exe.end());
  return {rcbind, program};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: tvx_fuzz_seeds READHEAD_DIR APPLY_DIR BUILDER_DIR "
                 "BINDING_DIR\n");
    return 2;
  }
  std::string readDir = argv[1], applyDir = argv[2], builderDir = argv[3],
              bindingDir = argv[4];
  int n = 0;
  std::vector<std::string> patches;
  auto add = [&](uint8_t flags, const std::string& patch,
                 const std::string& old) {
    ++n;
    WriteFile(readDir + "/seed" + std::to_string(n), patch);
    WriteFile(applyDir + "/seed" + std::to_string(n),
              ApplyInput(flags, patch, old));
    std::string edited = old;
    if (!edited.empty()) edited[edited.size() / 2] ^= 0x20;
    WriteFile(builderDir + "/seed" + std::to_string(n),
              BuilderInput(uint8_t(n % 5 == 0 ? 0 : 1 << (n % 4)), old,
                           edited + old.substr(0, old.size() / 3)));
    if (patches.size() < 3) patches.push_back(patch);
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
  const auto bindings = BindingInputs(patches);
  WriteFile(bindingDir + "/seed1", bindings.first);
  WriteFile(bindingDir + "/seed2", bindings.second);
  WriteFile(bindingDir + "/seed3", BindingInputs({}).first);
  std::printf("%d seeds\n", n);
  return 0;
}
