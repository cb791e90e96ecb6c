// The hard-error switch, which the host does not have.
#include "os/posix_host.h"

// The host never prompts on a drive error; failures come back as codes
// whatever the setting.
APIRET PosixOs2Host::DosError(ULONG) { return NO_ERROR; }
