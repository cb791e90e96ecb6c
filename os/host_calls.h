// The host calls: every OS/2 service of the layer, listed once. The
// declarations of os2.h, the interface Os2Host and its forwarding wrapper,
// the POSIX host, the Dos* functions that reach the installed host, and the
// fault host's call ids and faults are all made from this list, so a new
// call is one entry here plus its implementation.
//
// Included with HOST_CALL defined, as often as needed (no include guard):
//
//   HOST_CALL(Result, Name, (parameters), (arguments), fault path)
//
// The fault path is the text a FaultHost rule for the call is matched
// with, as an expression over the parameters ("" for calls on no path;
// FaultDriveName(3) is "C:"). A failed call of a result other than APIRET
// reports the rule's result as errno: OsFileOpen gives NULL, OsUtime -1.
//
// Paths are OS/2 paths as os2.h describes them. Unless a call says
// otherwise, a failed call changes nothing on disk and writes nothing
// through its out-parameters, and a path on a drive that is not mapped is
// ERROR_INVALID_DRIVE, on one whose directory is missing ERROR_NOT_READY
// (for OsFileOpen and OsUtime, errno ENODEV).

// ---- Modules ----
// A module is found as NAME.DLL in the directories of the LIBPATH
// environment variable (';'-separated OS/2 paths). Once loaded it stays
// loaded, and its file is held in use, until the process ends.

// The handle of the module that DosLoadModule loaded under the base name of
// `name` (case as given). ERROR_MOD_NOT_FOUND when none is loaded;
// ERROR_INVALID_PARAMETER for a null argument. Loads nothing.
HOST_CALL(APIRET, DosQueryModuleHandle, (PCSZ name, HMODULE* module),
          (name, module), name)

// Loads the module `name` and stores its handle; a module already loaded
// from the same file gives its handle again. Not found or not readable:
// ERROR_MOD_NOT_FOUND or the open's result code, with `name` written into
// `failName` (cut to `cbFailName` bytes with its terminator).
HOST_CALL(APIRET, DosLoadModule,
          (PSZ failName, ULONG cbFailName, PCSZ name, HMODULE* module),
          (failName, cbFailName, name, module), name)

// Full OS/2 path of the module's file with single backslashes, in upper
// case where that names the same file, else in the case found on disk:
// the name always leads back to the module's own file, also where another
// host directory's name differs from its directory's only in case.
// ERROR_INVALID_HANDLE for a handle that names no module;
// ERROR_BUFFER_OVERFLOW, with nothing written, when the name and its
// terminator do not fit in `cbName` bytes.
HOST_CALL(APIRET, DosQueryModuleName,
          (HMODULE module, ULONG cbName, char* name), (module, cbName, name),
          "")

// The thread's and the process's information blocks, which live for the
// process (either pointer may be null). pib_hmte is the running
// executable's handle, the one the resource calls serve. Always NO_ERROR.
HOST_CALL(APIRET, DosGetInfoBlocks, (PTIB* tib, PPIB* pib), (tib, pib), "")

// ---- Resources bound into a module (only the running executable has any) ----

// The size of resource `type`/`id`. ERROR_RESOURCE_NOT_FOUND when the
// binding does not list it (or the module is another than the
// executable); a listed resource whose data are damaged or cut reports
// size 0 with NO_ERROR, so that only DosGetResource tells it apart. Sizes
// beyond 32 bits read as 0xFFFFFFFF.
HOST_CALL(APIRET, DosQueryResourceSize,
          (HMODULE module, ULONG type, ULONG id, ULONG* size),
          (module, type, id, size), "")

// Loads resource `type`/`id` into memory of its own, read from the
// executable and proven against its checksum on every load, and stores its
// address (*data is null on failure). The caller owns the memory and gives
// it back with DosFreeResource. ERROR_RESOURCE_NOT_FOUND when it is not
// listed; ERROR_INVALID_RESOURCE when it is listed but damaged, cut or
// changed since the binding; ERROR_NOT_ENOUGH_MEMORY.
HOST_CALL(APIRET, DosGetResource,
          (HMODULE module, ULONG type, ULONG id, PVOID* data),
          (module, type, id, data), "")

// The ids of the resources of `type` that the binding lists, in its order,
// an id listed twice given twice: the first `capacity` of them into `ids`
// and how many there are into *count. A module that is not bound lists
// none. ERROR_INVALID_RESOURCE when the binding is damaged (which ids exist
// cannot be told; its executable holding two anchors among it);
// ERROR_RESOURCE_NOT_FOUND for a module other than the executable;
// ERROR_BUFFER_OVERFLOW, with *count set, when they do not fit `capacity`.
// A host service beside OS/2's, which has no call that lists resources.
HOST_CALL(APIRET, OsQueryResourceIds,
          (HMODULE module, ULONG type, ULONG* ids, ULONG capacity, ULONG* count),
          (module, type, ids, capacity, count), "")

// Releases memory that DosGetResource gave. Any other address, or one
// already released, is ERROR_INVALID_PARAMETER and left alone.
HOST_CALL(APIRET, DosFreeResource, (PVOID data), (data), "")

// ---- Hard errors ----

// Whether a drive error prompts the user (FERR_ENABLEHARDERR) or comes back
// as a result code. The host never prompts: the call changes nothing and
// gives NO_ERROR.
HOST_CALL(APIRET, DosError, (ULONG flags), (flags), "")

// ---- Free space ----

// The allocation record (level FSIL_ALLOC, an FSALLOCATE) of `drive`'s file
// system: 1 = A, 2 = B, ...; 0 (the default drive) is not supported
// (ERROR_INVALID_DRIVE). cSectorUnit * cUnitAvail * cbSector is the free
// bytes exactly wherever the 32-bit fields allow (see DescribeFreeSpace).
// ERROR_INVALID_LEVEL, ERROR_BUFFER_OVERFLOW for a record that does not fit
// `cb`, ERROR_NOT_READY when the file system cannot be asked.
HOST_CALL(APIRET, DosQueryFSInfo,
          (ULONG drive, ULONG level, PVOID buffer, ULONG cb),
          (drive, level, buffer, cb), FaultDriveName(drive).c_str())

// DosQueryFSInfo for the file system that holds `path`, an existing drive
// path. On OS/2 a drive is one file system, so this is the query of the
// path's drive; on the host a directory inside a drive can be a mount of
// its own, and this measures that one. Errors as DosQueryFSInfo, and
// ERROR_PATH_NOT_FOUND or ERROR_FILE_NOT_FOUND for a missing path.
HOST_CALL(APIRET, OsQueryPathFSInfo,
          (PCSZ path, ULONG level, PVOID buffer, ULONG cb),
          (path, level, buffer, cb), path)

// ---- Files and directories ----

// The level-1 information (FIL_STANDARD, a FILESTATUS3) of the file or
// directory at `path`: dates, size and allocation (0 for a directory) and
// attributes. ERROR_INVALID_LEVEL; ERROR_BUFFER_OVERFLOW when the record
// does not fit `cb`; ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when a
// directory on the way is missing.
HOST_CALL(APIRET, DosQueryPathInfo,
          (PCSZ path, ULONG level, PVOID buffer, ULONG cb),
          (path, level, buffer, cb), path)

// Sets the attributes and the last-access and last-write dates of the file
// at `path` from a FILESTATUS3 (level FIL_STANDARD). A date of all zero
// bits, or one equal to the entry's own, leaves that date as it is; the
// creation date is not kept by the host and is not written. Setting
// read-only takes every write permission away. Not atomic: a failure
// after the dates leaves them set. Written to the disk's cache only (see
// OsFlushFile). Errors as DosQueryPathInfo, ERROR_INVALID_PARAMETER for a
// short record, and the result code of the step that failed.
HOST_CALL(APIRET, DosSetPathInfo,
          (PCSZ path, ULONG level, PVOID buffer, ULONG cb, ULONG options),
          (path, level, buffer, cb, options), path)

// Copies the regular file `source` to `target`: content, permissions,
// attributes and dates. An existing target is replaced only with
// DCPY_EXISTING, and never when it is read-only or a directory
// (ERROR_ACCESS_DENIED) or in use (ERROR_SHARING_VIOLATION).
// The copy is written to a temporary file beside `target`, flushed to disk
// (unless DCPY_UNFLUSHED) and renamed over `target`, so at every moment
// `target` is the old file or the whole new one, and holders of the old
// one keep reading it. On failure `target` is as it was, the temporary
// file is gone, and the result is the failing step's code
// (ERROR_DISK_FULL when the disk fills); a missing source is
// ERROR_FILE_NOT_FOUND, a missing target directory ERROR_PATH_NOT_FOUND.
// The directory is not flushed: the new name survives a power loss once
// the caller has flushed it (OsFlushFile).
HOST_CALL(APIRET, DosCopy, (PCSZ source, PCSZ target, ULONG options),
          (source, target, options), target)

// Replaces `oldModule` with a copy of `newModule`, whatever its attributes
// and whoever holds it in use: holders keep the old file, later loaders
// get the new one; `newModule` stays where it is. With `backupModule`
// (may be null) an existing old module is first copied there. Each copy is
// put in place as DosCopy's, flushed; a failure leaves `oldModule` as it
// was (and a backup possibly made). ERROR_FILE_NOT_FOUND for a missing new
// module, ERROR_PATH_NOT_FOUND for a missing directory, ERROR_ACCESS_DENIED
// for a directory in a file's place.
HOST_CALL(APIRET, DosReplaceModule,
          (PCSZ oldModule, PCSZ newModule, PCSZ backupModule),
          (oldModule, newModule, backupModule), oldModule)

// Removes the file at `path`. ERROR_ACCESS_DENIED for a read-only file or a
// directory, ERROR_SHARING_VIOLATION for a file in use, and
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND; the file then stays. The
// removal is not flushed (OsFlushFile of the directory).
HOST_CALL(APIRET, DosDelete, (PCSZ path), (path), path)

// Creates the directory `path` (extended attributes `eaop` are not
// supported and ignored). ERROR_ACCESS_DENIED when a file or directory of
// that name exists, ERROR_PATH_NOT_FOUND when its parent is missing. Not
// flushed (OsFlushFile).
HOST_CALL(APIRET, DosCreateDir, (PCSZ path, PVOID eaop), (path, eaop), path)

// Removes the empty directory `path`, never a drive's root
// (ERROR_ACCESS_DENIED, as for a file or a directory with entries);
// ERROR_PATH_NOT_FOUND when it is missing. Not flushed (OsFlushFile).
HOST_CALL(APIRET, DosDeleteDir, (PCSZ path), (path), path)

// ---- Date and time ----

// The local date and time, hundredths included; timezone is minutes west
// of UTC, as OS/2 counts it. ERROR_INVALID_PARAMETER for a null record.
HOST_CALL(APIRET, DosGetDateTime, (DATETIME* dt), (dt), "")

// ---- Streams ----

// The stream library by OS/2 path. Modes as fopen: "rb", "wb", "ab" work
// on bytes; "w" and "a" are text modes in which every "\n" written is
// stored as CR LF. A text stream that replaces a file ("w") writes a
// temporary file and puts it in place, flushed, when it is closed after
// every write succeeded; else the file stays as it was. Other writing
// modes write the file itself, unflushed. Only regular files are opened.
// NULL with errno set on failure: EACCES for an existing read-only file
// opened for writing (or something other than a file in its place),
// ETXTBSY for one in use, ENOENT, ENODEV for an unusable drive. The caller
// owns the stream and closes it (fclose reports a write that failed).
HOST_CALL(std::FILE*, OsFileOpen, (const char* path, const char* mode),
          (path, mode), path)

// utime by OS/2 path: access and modification times in seconds since
// 1970-01-01 UTC. Returns 0, or -1 with errno set, as utime does.
HOST_CALL(int, OsUtime,
          (const char* path, long accessTime, long modificationTime),
          (path, accessTime, modificationTime), path)

// ---- Durability ----

// Writes the file or directory at `path`, and then the directory that holds
// it, through to the disk, so that its content and its name survive a power
// loss. NO_ERROR, or the result code of the step that failed.
HOST_CALL(APIRET, OsFlushFile, (PCSZ path), (path), path)

// Writes the `count` files at `paths` through to the disk, but not the
// directories that hold them: for a caller that flushes a group of files
// and then their directories once (with OsFlushFile of each directory).
// Every file is set on its way to the disk before the first is waited for,
// so that the disk takes the group in one pass. NO_ERROR, or the result
// code of the first file that could not be flushed, whose index is then
// stored in *failed; the files after it may not have been flushed.
// A FaultHost fails the file at a path as OsFlushFile's rules for it say.
HOST_CALL(APIRET, OsFlushFilesData,
          (const PCSZ* paths, ULONG count, ULONG* failed),
          (paths, count, failed), "")

// ---- One process at a time ----

// Waits while another process holds the lock on the directory `path`, then
// holds it until OsUnlockDirectory is given *lock or the process ends,
// however it ends. Creates nothing in the directory. NO_ERROR, or the
// result code when the directory cannot be opened or locked (nothing
// held); ERROR_INVALID_PARAMETER for a null `lock`; ERROR_INTERRUPT when
// an interrupt (see OsQueryInterrupt) cut the wait short.
HOST_CALL(APIRET, OsLockDirectory, (PCSZ path, ULONG* lock), (path, lock),
          path)

// OsLockDirectory that does not wait: ERROR_SHARING_VIOLATION (nothing
// held) when another process holds the lock on the directory `path` now.
HOST_CALL(APIRET, OsTryLockDirectory, (PCSZ path, ULONG* lock), (path, lock),
          path)

// Gives back a lock that OsLockDirectory or OsTryLockDirectory took. ERROR_INVALID_HANDLE for
// one it did not give or that was given back already.
HOST_CALL(APIRET, OsUnlockDirectory, (ULONG lock), (lock), "")

// ---- Interrupts ----
// Ctrl+C, a request to end the process, a console that hangs up: SIGINT,
// SIGTERM and SIGHUP on the host, the signal exceptions on OS/2. From the
// process start on (OsStartProcess), none of them ends the process: the
// first is noted and the program stops at its next safe point. Once one is
// noted, console input reads as ended, and OsLockDirectory, when the wait
// is cut short, gives ERROR_INTERRUPT. A signal that the process was
// started with ignored (nohup, a background job) stays ignored.

// NO_ERROR while no interrupt has come; ERROR_INTERRUPT once one has, with
// its signal number (2, 15 or 1) in *signal when `signal` is not null.
HOST_CALL(APIRET, OsQueryInterrupt, (ULONG* signal), (signal), "")

#undef HOST_CALL
