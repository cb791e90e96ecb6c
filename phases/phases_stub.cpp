// Placeholder until the file-set phases land: every phase stops the run, so
// the program never reports an update it did not make.
#include "phases/phases.h"
#include "update/log.h"

namespace {
int NotBuilt(const char*, const char*) {
  LogPrintf("This build of Mendro carries no file-set phases.\n");
  return 0;
}
void Nothing(const char*, const char*) {}
void NothingOne(const char*) {}
}  // namespace

const PhaseSet kFileSetPhases = {NotBuilt, NotBuilt, NotBuilt, NotBuilt,
                                 NotBuilt, NotBuilt, Nothing, NothingOne,
                                 NothingOne};
