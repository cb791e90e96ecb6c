// The proof that a bound patch meets the revision it will be applied to:
// the patch is applied, in memory, to the installed file of its row, as
// the update will apply it on the customer's machine. The build's payload
// check and `rcbind --list --against` share it, so a patch made from the
// wrong revision (OLD and NEW swapped, a stale installation) is refused
// before it ships instead of failing on every customer's machine.
#ifndef MENDRO_TOOLS_PATCH_PROOF_H_
#define MENDRO_TOOLS_PATCH_PROOF_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "tvx/format.h"

// The product file whose patch a resource of type and id is (its row of
// product/managed_files.def under PatchId of an earlier level,
// product/payload_rows.h), or nullptr: a script, or no row of that id.
const char* PatchFileOf(uint32_t type, uint32_t id);

// The script whose file a resource of type and id is, or nullptr.
const char* ScriptFileOf(uint32_t type, uint32_t id);

// Whether a patch whose OLD checksum a file does not carry was made with
// OLD and NEW swapped: the file (crc, size) is the NEW the patch builds.
// tvx check and the proofs below judge by this one rule.
bool MadeSwapped(const TvxHeader& header, uint32_t crc, uint64_t size);

// The words for such a patch, naming it as patchName and the file as
// fileName: "OLD and NEW swapped: PATCH builds FILE (CRC-32 X) from another
// revision (CRC-32 Y)".
std::string SwappedText(const TvxHeader& header, const std::string& patchName,
                        const std::string& fileName);

// Apply the size bytes of patch at data to installedDir/fileName, in
// memory, writing nothing. "" when it rebuilds its NEW (size and
// checksum); else one sentence with the engine's reason that names the
// patch as where says ("LUMNEDGE.PAT at mendro.rc:19") and the installed
// file, e.g. "OLD file does not match: LUMNEDGE.PAT at mendro.rc:19 was
// made from another revision than DIR/LUMNEDGE.DLL (Incorrect OLD file!)",
// or, when the installed file is the patch's NEW, SwappedText and the
// engine's reason.
std::string ProvePatch(const void* data, size_t size, const char* fileName,
                       const std::string& installedDir,
                       const std::string& where);

// The folder of each earlier level's revision of the product, [L] for level
// L: what the patches of a payload are proven against. A payload above
// level 2 carries patches from later earlier levels too
// (product/payload_rows.h), each proven against the file of every earlier
// level it serves.
using LevelFolders = std::map<int, std::string>;

// Takes an --against argument into levels: LEVEL=DIR, or DIR alone, level
// 1's (the installed revision). False, with why ("--against ARG: ..."), for
// a level that is no earlier level of this payload, a level given twice,
// or a DIR that is not a folder.
bool TakeAgainst(const std::string& argument, LevelFolders* levels, std::string* why);

// ProvePatch of the size bytes at data, the patch bound under type and id,
// against the file of the level it was made from and of every later
// earlier level it serves whose folder levels gives: "" when it rebuilds
// its NEW from each, or when type and id are no product file's patch; else
// the first level's sentence, or, when levels gives no folder of the level
// it was made from, "WHERE is the patch from level L, and no --against
// L=DIR gives that level's revision".
std::string ProveAtLevels(const void* data, size_t size, uint32_t type, uint32_t id,
                          const LevelFolders& levels, const std::string& where);

#endif  // MENDRO_TOOLS_PATCH_PROOF_H_
