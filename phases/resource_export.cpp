// Writing a resource of the program's own module out to a file.
#include "phases/resource_export.h"

#include <cerrno>
#include <cstdio>

#include "console/log.h"
#include "console/messages.h"
#include "console/reason.h"
#include "os/os2.h"
#include "phases/disk_full.h"
#include "phases/file_table.h"

namespace {

// Write size bytes and close the file; true only when every byte reached
// the file and the close succeeded (a full disk shows at either point).
bool WriteAndClose(std::FILE* file, const void* data, size_t size) {
  bool written = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0) written = false;
  return written;
}

}  // namespace

LoadedResource::LoadedResource(HMODULE module, uint32_t id) {
  if (DosQueryResourceSize(module, PAYLOAD_RESOURCE_TYPE, id, &size_) !=
      NO_ERROR) {
    absent_ = true;
    return;
  }
  if (DosGetResource(module, PAYLOAD_RESOURCE_TYPE, id, &data_) != NO_ERROR)
    data_ = nullptr;
}

LoadedResource::~LoadedResource() {
  if (data_) DosFreeResource(data_);
}

void ReportResourceNotLoaded(uint32_t resourceId) {
  LogPrintf(MSG_RESOURCE_NOT_LOADED, static_cast<long>(resourceId));
}

int ExportResource(HMODULE module, uint32_t resourceId, const char* path,
                   int* absent, int* damaged) {
  *absent = 0;
  if (damaged) *damaged = 0;

  LoadedResource resource(module, resourceId);
  if (resource.absent()) {
    *absent = 1;  // not bound into the module: the caller decides
    return 0;
  }
  if (!resource.data()) {
    ReportResourceNotLoaded(resourceId);
    if (damaged) *damaged = 1;
    return 0;
  }

  std::FILE* file = OsFileOpen(path, "wb");
  if (!file) {
    const int error = errno;
    LogPrintf(MSG_CANNOT_OPEN, path);
    ReportErrno(path, error);
    return 0;
  }

  errno = 0;
  if (!WriteAndClose(file, resource.data(), resource.size())) {
    const int error = errno != 0 ? errno : EIO;
    // A cut file must not pass for the resource: the phases would apply a
    // truncated patch or install a truncated script.
    LogPrintf(MSG_CANNOT_WRITE, path);
    ReportErrno(path, error);
    ReportIfDiskFullErrno(error);
    DosDelete(path);
    return 0;
  }
  return 1;
}

void ReportDamagedPayload(const ManagedFile& row) {
  LogPrintf(MSG_PAYLOAD_DAMAGED, static_cast<long>(row.resourceId), row.fileName);
}

void ReportPayloadFileNotLoaded(const ManagedFile& row) {
  ReportResourceNotLoaded(row.resourceId);
  ReportDamagedPayload(row);
}

int ProveResource(HMODULE module, const ManagedFile& row) {
  LoadedResource resource(module, row.resourceId);
  if (resource.data()) return 1;
  ReportPayloadFileNotLoaded(row);
  return 0;
}
