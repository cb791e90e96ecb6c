// tvx check: proves that a patch rebuilds its NEW from OLD, writing
// nothing: NEW's bytes are counted and checksummed, not kept.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tvx_common.h"

namespace tvx_tool {

int Check(int argc, char** argv) {
  EngineCommand command;
  int status = 0;
  if (!ScanEngineCommand(argc, argv, 2, "check needs PATCH and OLD", false,
                         &command, &status))
    return status;
  const NamedFile& patchFile = command.files[0];
  const NamedFile& oldFile = command.files[1];

  OpenedPatch patch;
  if (!OpenPatchFile(patchFile.name, command.password, &patch))
    return TOOL_EXIT_FAILED;
  const TvxHeader& h = patch.patch.header;
  TvxOldFile old;
  TvxError result = TvxOpenOldFile(oldFile.name, patch.patch, &old);
  if (result != TVX_OK) return FailOld(oldFile.name, patch, result, old);

  // NEW exists only as counted bytes: its failures are the patch's.
  TvxFileInput patchInput(patch.file.get());
  TvxFileInput oldInput(old.file.get(), 0);
  TvxRebuildContext context;
  TvxRebuilt rebuilt;
  result = TvxProveNew(context, patch.patch, patchInput, oldInput, old.head,
                       &rebuilt);
  if (result == TVX_ERR_NEW_CORRUPT)
    return FailBlocks(patchFile.name, patch, rebuilt);
  if (result != TVX_OK) return FailRebuild(patchFile.name, patch, result);
  if (command.verbosity != Verbosity::kQuiet)
    std::printf("%s: rebuilds its NEW from %s (%lu bytes, CRC-32 %08lX)\n",
                patchFile.name, oldFile.name,
                static_cast<unsigned long>(h.newSize),
                static_cast<unsigned long>(h.newCrc));
  return TOOL_EXIT_OK;
}

}  // namespace tvx_tool
