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
constexpr APIRET ERROR_INTERRUPT = 95;          // a wait cut short by an interrupt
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

// The services, with what each promises: see host_calls.h.
#define HOST_CALL(Result, Name, Params, Args, FaultPath) Result Name Params;
#include "os/host_calls.h"

#endif  // MENDRO_OS_OS2_H_
