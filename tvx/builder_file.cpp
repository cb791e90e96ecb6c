// The builder's file form: reads OLD and NEW whole, builds, writes the
// patch.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "os/file_map.h"
#include "os/os2.h"
#include "tvx/builder.h"
#include "tvx/file_handle.h"
#include "tvx/large_buffers.h"
#include "tvx/patch_parts.h"

namespace {

using tvx_builder::FreeDeleter;
using tvx_builder::PatchParts;
using tvx_builder::AdviseLargePages;

std::string FileError(const char* path, int err) {
  return std::string(path) + ": " + std::strerror(err);
}

// A file's bytes: mapped where the system allows, so that they are neither
// copied nor zeroed first; otherwise read into memory from malloc, which
// nothing zeroes before the reads fill it.
struct FileBytes {
  OsFileMap mapped;
  std::unique_ptr<unsigned char[], FreeDeleter> data;
  size_t size = 0;
  struct stat identity = {};  // device and inode of the file read
  const unsigned char* bytes() const {
    return mapped.data() ? mapped.data() : data.get();
  }
};

// Read the whole file at path into *bytes; with mtime set, also give its
// modification time in seconds since 1970 (0 when it does not fit).
bool ReadWholeFile(const char* path, FileBytes* bytes, uint32_t* mtime,
                   std::string* error) {
  errno = 0;
  TvxFile f(OsFileOpen(path, "rb"));
  if (!f) {
    *error = FileError(path, errno ? errno : ENOENT);
    return false;
  }
  struct stat& st = bytes->identity;
  if (fstat(fileno(f.get()), &st) != 0) st = {};
  if (S_ISDIR(st.st_mode)) {
    *error = FileError(path, EISDIR);
    return false;
  }
  if (mtime)
    *mtime = st.st_mtime >= 0 && st.st_mtime <= 0xFFFFFFFF
                 ? uint32_t(st.st_mtime)
                 : 0;
  if (S_ISREG(st.st_mode) && st.st_size > 0 &&
      uint64_t(st.st_size) <= SIZE_MAX &&
      bytes->mapped.Map(f.get(), size_t(st.st_size))) {
    bytes->size = bytes->mapped.size();
    return true;
  }
  // One byte of room beyond the size the file had when opened finds its end
  // without growing the buffer.
  size_t capacity = (st.st_size > 0 ? size_t(st.st_size) : 0) + 1;
  bytes->data.reset(static_cast<unsigned char*>(std::malloc(capacity)));
  if (!bytes->data) throw std::bad_alloc();
  AdviseLargePages(bytes->data.get(), capacity);
  size_t have = 0;
  for (;;) {
    if (have == capacity) {  // the file grew while being read
      void* grown = std::realloc(bytes->data.get(), capacity * 2);
      if (!grown) throw std::bad_alloc();
      bytes->data.release();
      bytes->data.reset(static_cast<unsigned char*>(grown));
      capacity *= 2;
    }
    size_t got =
        std::fread(bytes->data.get() + have, 1, capacity - have, f.get());
    if (got == 0) break;
    have += got;
  }
  bytes->size = have;
  if (std::ferror(f.get())) {
    *error = FileError(path, errno ? errno : EIO);
    return false;
  }
  return true;
}

// Whether path names an existing file that is the one read into bytes.
bool IsFileRead(const char* path, const FileBytes& bytes) {
  TvxFile f(OsFileOpen(path, "rb"));
  struct stat st;
  return f && fstat(fileno(f.get()), &st) == 0 && bytes.identity.st_ino != 0 &&
         st.st_dev == bytes.identity.st_dev &&
         st.st_ino == bytes.identity.st_ino;
}

// The last component of an OS/2 or host path.
std::string BareName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  return name;
}

bool WritePatchFile(const char* path, const PatchParts& parts,
                    std::string* error) {
  errno = 0;
  TvxFile f(OsFileOpen(path, "wb"));
  if (!f) {
    *error = FileError(path, errno ? errno : EACCES);
    return false;
  }
  bool ok = true;
  for (const auto* part : {&parts.head, &parts.control, &parts.literal})
    if (!part->empty() &&
        std::fwrite(part->data(), 1, part->size(), f.get()) != part->size())
      ok = false;
  int err = errno;
  if (std::fclose(f.release()) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    *error = FileError(path, err ? err : EIO);
    DosDelete(path);
  }
  return ok;
}

}  // namespace

bool TvxBuildFile(const char* oldPath, const char* newPath,
                  const char* patchPath, const TvxBuildOptions& options,
                  TvxBuildStats* stats, std::string* error) {
  TvxBuildOptions o = options;
  if (o.oldName.empty()) o.oldName = BareName(oldPath);
  if (o.newName.empty()) o.newName = BareName(newPath);
  if (!tvx_builder::CheckOptions(o, error)) return false;
  TvxBuildStats local;
  try {
    FileBytes oldBytes, newBytes;
    uint32_t mtime = 0;
    if (!ReadWholeFile(oldPath, &oldBytes, nullptr, error) ||
        !ReadWholeFile(newPath, &newBytes, &mtime, error))
      return false;
    // Writing the patch would destroy an input (the user would learn it
    // only when the patch is applied).
    if (IsFileRead(patchPath, oldBytes) || IsFileRead(patchPath, newBytes)) {
      *error = std::string(patchPath) + ": is OLD or NEW itself";
      return false;
    }
    if (!o.newWriteTime) o.newWriteTime = mtime;
    if (!o.newAccessTime) o.newAccessTime = *o.newWriteTime;
    PatchParts parts;
    if (!tvx_builder::BuildParts(oldBytes.bytes(), oldBytes.size, newBytes.bytes(),
                    newBytes.size, o, &parts, stats ? stats : &local, error))
      return false;
    // The inputs are no longer needed while the patch is written.
    oldBytes = {};
    newBytes = {};
    return WritePatchFile(patchPath, parts, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

