// The OS/2 control-program services that Mendro uses, provided on a POSIX
// host. Everything above this layer speaks OS/2: drive-letter paths with
// backslashes, 8.3 names, OS/2 result codes. Only os/ knows about the host.
//
// Drive X: is the host directory named by the environment variable
// OS2_DRIVE_X; there is no default mapping. A path without a drive letter is
// a host path used as it stands. Components are looked up without regard to
// case; a new file gets the case it was asked for.
#ifndef MENDRO_OS_OS2_H_
#define MENDRO_OS_OS2_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef ULONG APIRET;
typedef ULONG HMODULE;
typedef char* PSZ;
typedef const char* PCSZ;
typedef void* PVOID;

// Result codes the callers rely on.
constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_INVALID_DRIVE = 15;
constexpr APIRET ERROR_CURRENT_DIRECTORY = 16;
constexpr APIRET ERROR_NOT_READY = 21;
constexpr APIRET ERROR_WRITE_FAULT = 29;
constexpr APIRET ERROR_READ_FAULT = 30;
constexpr APIRET ERROR_SHARING_VIOLATION = 32;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_DISK_FULL = 112;
constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
constexpr APIRET ERROR_INVALID_NAME = 123;
constexpr APIRET ERROR_MOD_NOT_FOUND = 126;
constexpr APIRET ERROR_INVALID_LEVEL = 124;
constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
constexpr APIRET ERROR_INVALID_MODULETYPE = 190;
constexpr APIRET ERROR_INVALID_RESOURCE = 1810;   // listed but unloadable
constexpr APIRET ERROR_RESOURCE_NOT_FOUND = 1812; // not listed at all

// File attributes (attrFile).
constexpr ULONG FILE_NORMAL = 0x00;
constexpr ULONG FILE_READONLY = 0x01;
constexpr ULONG FILE_HIDDEN = 0x02;
constexpr ULONG FILE_SYSTEM = 0x04;
constexpr ULONG FILE_DIRECTORY = 0x10;
constexpr ULONG FILE_ARCHIVED = 0x20;

constexpr ULONG FIL_STANDARD = 1;
constexpr ULONG FSIL_ALLOC = 1;
constexpr ULONG DCPY_EXISTING = 1;
// A host option of DosCopy: the copy is put in place without being written
// through to the disk first. It is on its way there, and sure to survive a
// power loss only once the caller has flushed it (OsFlushFilesData) and its
// directory (OsFlushFile); until then a power loss can leave it cut. For
// copies the caller makes sure of as a group before it relies on any.
constexpr ULONG DCPY_UNFLUSHED = 0x8000;
constexpr ULONG FERR_DISABLEHARDERR = 0;
constexpr ULONG FERR_ENABLEHARDERR = 1;
constexpr ULONG CCHMAXPATH = 260;

// Date and time of a directory entry, local time, two-second steps.
struct FDATE {
  USHORT day : 5;
  USHORT month : 4;
  USHORT year : 7;  // years since 1980
};
struct FTIME {
  USHORT twosecs : 5;
  USHORT minutes : 6;
  USHORT hours : 5;
};
static_assert(sizeof(FDATE) == 2 && sizeof(FTIME) == 2, "packed dates");

// Level-1 file information (24 bytes).
struct FILESTATUS3 {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
};
static_assert(sizeof(FILESTATUS3) == 24, "FILESTATUS3 is 24 bytes");

// Free-space record of DosQueryFSInfo at FSIL_ALLOC.
#pragma pack(push, 2)
struct FSALLOCATE {
  ULONG idFileSystem;
  ULONG cSectorUnit;
  ULONG cUnit;
  ULONG cUnitAvail;
  USHORT cbSector;
};
#pragma pack(pop)

struct DATETIME {
  UCHAR hours;
  UCHAR minutes;
  UCHAR seconds;
  UCHAR hundredths;
  UCHAR day;
  UCHAR month;
  USHORT year;
  SHORT timezone;
  UCHAR weekday;
};

struct TIB {
  ULONG tib_ordinal;
};
struct PIB {
  ULONG pib_ulpid;
  ULONG pib_ulppid;
  HMODULE pib_hmte;  // the running executable
};
typedef TIB* PTIB;
typedef PIB* PPIB;

// Modules. A module is found as NAME.DLL in the directories of the LIBPATH
// environment variable (';'-separated OS/2 paths). Once loaded it stays
// loaded, and its file is held in use, until the process ends.
APIRET DosQueryModuleHandle(PCSZ name, HMODULE* module);
APIRET DosLoadModule(PSZ failName, ULONG cbFailName, PCSZ name,
                     HMODULE* module);
// Full OS/2 path of the module's file with single backslashes, in upper
// case where that names the same file, else in the case found on disk:
// the name always leads back to the module's own file, also where another
// host directory's name differs from its directory's only in case.
APIRET DosQueryModuleName(HMODULE module, ULONG cbName, char* name);
APIRET DosGetInfoBlocks(PTIB* tib, PPIB* pib);

// Resources bound into a module (only the running executable has any).
APIRET DosQueryResourceSize(HMODULE module, ULONG type, ULONG id,
                            ULONG* size);
APIRET DosGetResource(HMODULE module, ULONG type, ULONG id, PVOID* data);
APIRET DosFreeResource(PVOID data);

APIRET DosError(ULONG flags);
// drive: 1 = A, 2 = B, ... ; 0 (the default drive) is not supported.
APIRET DosQueryFSInfo(ULONG drive, ULONG level, PVOID buffer, ULONG cb);
// DosQueryFSInfo for the file system that holds `path`, an existing drive
// path. On OS/2 a drive is one file system, so this is the query of the
// path's drive; on the host a directory inside a drive can be a mount of
// its own, and this measures that one. Errors as DosQueryFSInfo, and
// ERROR_PATH_NOT_FOUND or ERROR_FILE_NOT_FOUND for a missing path.
APIRET OsQueryPathFSInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cb);
APIRET DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cb);
APIRET DosSetPathInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cb,
                      ULONG options);
APIRET DosCopy(PCSZ source, PCSZ target, ULONG options);
APIRET DosReplaceModule(PCSZ oldModule, PCSZ newModule, PCSZ backupModule);
APIRET DosDelete(PCSZ path);
APIRET DosCreateDir(PCSZ path, PVOID eaop);
APIRET DosDeleteDir(PCSZ path);
APIRET DosGetDateTime(DATETIME* dt);

// The stream library by OS/2 path. Modes as fopen: "rb", "wb", "ab" work
// on bytes; "w" and "a" are text modes in which every "\n" written is stored
// as CR LF. Opening a read-only file for writing fails (errno EACCES).
std::FILE* OsFileOpen(const char* path, const char* mode);

// utime by OS/2 path: access and modification times in seconds since
// 1970-01-01 UTC. Returns 0 or -1 as utime does.
int OsUtime(const char* path, long accessTime, long modificationTime);

// Writes the file or directory at `path`, and then the directory that holds
// it, through to the disk, so that its content and its name survive a power
// loss. NO_ERROR, or the result code of the step that failed.
APIRET OsFlushFile(PCSZ path);

// Writes the `count` files at `paths` through to the disk, but not the
// directories that hold them: for a caller that flushes a group of files
// and then their directories once (with OsFlushFile of each directory).
// Every file is set on its way to the disk before the first is waited for,
// so that the disk takes the group in one pass. NO_ERROR, or the result
// code of the first file that could not be flushed, whose index is then
// stored in *failed; the files after it may not have been flushed.
APIRET OsFlushFilesData(const PCSZ* paths, ULONG count, ULONG* failed);

// One process at a time on a directory. Waits while another process holds
// the lock on the directory `path`, then holds it until OsUnlockDirectory
// is given *lock or the process ends, however it ends. NO_ERROR, or the
// result code when the directory cannot be opened or locked (nothing held).
APIRET OsLockDirectory(PCSZ path, ULONG* lock);
APIRET OsUnlockDirectory(ULONG lock);

#endif  // MENDRO_OS_OS2_H_
