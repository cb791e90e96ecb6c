// The payload: the resources of type 256 bound into the program's own
// module, written out to files or proven loadable.
#ifndef MENDRO_PHASES_RESOURCE_EXPORT_H_
#define MENDRO_PHASES_RESOURCE_EXPORT_H_

#include <cstdint>

#include "os/os2.h"

// The module whose resources are the payload. The run records it once,
// before the first phase (the handle of the running executable); the
// phases read it and hand it to the calls below.
void UsePayloadModule(HMODULE module);
HMODULE PayloadModule();

// Write resource id of module to path. Returns 1 when written; *absent is
// 1 exactly when the module holds no such resource. A file that could not
// be written whole is deleted again.
int ExportResource(HMODULE module, uint32_t resourceId, const char* path,
                   int* absent);

// Reports that payload resource id is bound but cannot be loaded.
void ReportResourceNotLoaded(uint32_t resourceId);

// Load resource id of module and release it again: 1 when it is bound and
// its bytes are sound, else 0 after reporting that it cannot be got (an
// absent resource among them).
int ProveResource(HMODULE module, uint32_t resourceId);

#endif  // MENDRO_PHASES_RESOURCE_EXPORT_H_
