// The payload: the resources of type 256 bound into the program's own
// module, written out to files or proven loadable.
#ifndef MENDRO_PHASES_RESOURCE_EXPORT_H_
#define MENDRO_PHASES_RESOURCE_EXPORT_H_

#include <cstdint>

#include "os/os2.h"
#include "phases/file_table.h"

// A resource of type 256 of a module, loaded and held in memory until this
// goes. absent(): the module holds no such resource; otherwise data() is
// null when it cannot be loaded (its bytes are damaged).
class LoadedResource {
 public:
  LoadedResource(HMODULE module, uint32_t id);
  ~LoadedResource();
  LoadedResource(const LoadedResource&) = delete;
  LoadedResource& operator=(const LoadedResource&) = delete;

  bool absent() const { return absent_; }
  const void* data() const { return data_; }
  ULONG size() const { return size_; }

 private:
  bool absent_ = false;
  ULONG size_ = 0;
  PVOID data_ = nullptr;
};

// Write resource id of module to path. Returns 1 when written; *absent is
// 1 exactly when the module holds no such resource, and *damaged (when
// given) 1 exactly when it holds one that cannot be loaded: this copy of
// the program is damaged. A file that could not be written whole is
// deleted again.
int ExportResource(HMODULE module, uint32_t resourceId, const char* path,
                   int* absent, int* damaged = nullptr);

// Reports that payload resource id is bound but cannot be loaded.
void ReportResourceNotLoaded(uint32_t resourceId);

// The line that names the file whose resource, bound into this copy of the
// program, cannot be loaded: this copy is damaged.
void ReportDamagedPayload(const ManagedFile& row);

// Reports that payload resource id, which carries the file fileName (a
// patch's row or a script), is bound but cannot be loaded: the export's
// line, then one that names the file, for a resource met outside the
// export of its own row.
void ReportPayloadFileNotLoaded(const ManagedFile& row);

// Load the resource of row (a script's) from module and release it again:
// 1 when it is bound and its bytes are sound, else 0 after reporting that
// it cannot be got (an absent resource among them), naming its file.
int ProveResource(HMODULE module, const ManagedFile& row);

#endif  // MENDRO_PHASES_RESOURCE_EXPORT_H_
