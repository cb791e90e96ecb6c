#include "phases/update_room.h"

#include <cmath>
#include <string>

#include "os/os2.h"
#include "phases/file_table.h"
#include "phases/resource_export.h"
#include "tvx/format.h"

namespace {

// `bytes` in whole allocation units.
double Allocated(double bytes, double unit) { return std::ceil(bytes / unit) * unit; }

// The size of the file at `path`; 0 when there is none.
double SizeOf(const std::string& path) {
  FILESTATUS3 status{};
  if (DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status) != NO_ERROR) return 0;
  return status.cbFile;
}

// What writing `bytes` to `path` adds, over what is there already.
double Growth(const std::string& path, double bytes, double unit) {
  const double grown = Allocated(bytes, unit) - Allocated(SizeOf(path), unit);
  return grown > 0 ? grown : 0;
}

// The size of payload resource `id`, or -1 when it is not bound.
double ResourceSize(HMODULE payload, uint32_t id) {
  ULONG size = 0;
  if (DosQueryResourceSize(payload, PAYLOAD_RESOURCE_TYPE, id, &size) != NO_ERROR)
    return -1;
  return size;
}

// The NEW size the header of patch resource `id` records, into *size (0
// for a resource too short to hold a header: the run refuses the patch
// itself); false when the resource is bound and cannot be loaded.
bool ReadNewSize(HMODULE payload, uint32_t id, double* size) {
  *size = 0;
  if (ResourceSize(payload, id) < double(TVX_HEADER_SIZE)) return true;
  PVOID data = nullptr;
  if (DosGetResource(payload, PAYLOAD_RESOURCE_TYPE, id, &data) != NO_ERROR) return false;
  TvxHeader header{};
  TvxHeaderDecode(static_cast<const unsigned char*>(data), &header);
  DosFreeResource(data);
  *size = header.newSize;
  return true;
}

}  // namespace

double BytesTheUpdateWrites(const RunState& run, double unit,
                            const ManagedFile** unreadable) {
  const char* installDir = run.installDir.c_str();
  const char* backupDir = run.backupDir.c_str();
  double bytes = 0;
  for (const ManagedFile& row : run.fileTable) {
    const std::string installed = JoinPath(installDir, row.fileName);
    bytes += Growth(JoinPath(backupDir, row.fileName), SizeOf(installed), unit);
    const double patch = row.resourceId != 0 ? ResourceSize(run.payload, row.resourceId) : -1;
    if (patch < 0) continue;
    double newSize = 0;
    if (!ReadNewSize(run.payload, row.resourceId, &newSize)) {
      *unreadable = &row;
      return -1;
    }
    bytes += Growth(PatchFilePath(backupDir, row.fileName), patch, unit);
    bytes += Growth(WorkCopyPath(backupDir, row.fileName), newSize, unit);
    bytes += Allocated(newSize, unit);  // the replacement's temporary file
  }
  for (const ManagedFile& row : ScriptTable) {
    const std::string installed = JoinPath(installDir, row.fileName);
    bytes += Growth(JoinPath(backupDir, row.fileName), SizeOf(installed), unit);
    const double script = ResourceSize(run.payload, row.resourceId);
    if (script > 0) bytes += 2 * Allocated(script, unit);
  }
  return bytes;
}

Room RoomForUpdate(const RunState& run, int* row) {
  FSALLOCATE alloc{};
  if (OsQueryPathFSInfo(run.installDir.c_str(), FSIL_ALLOC, &alloc, sizeof alloc) != NO_ERROR)
    return Room::kTooLittle;
  const double unit = double(alloc.cSectorUnit) * double(alloc.cbSector);
  if (unit <= 0) return Room::kTooLittle;
  const ManagedFile* unreadable = nullptr;
  const double needed = BytesTheUpdateWrites(run, unit, &unreadable);
  if (needed < 0) {
    *row = int(unreadable - run.fileTable);
    return Room::kUnloadablePatch;
  }
  return unit * double(alloc.cUnitAvail) >= needed + ROOM_MARGIN_BYTES ? Room::kEnough
                                                                     : Room::kTooLittle;
}
