// The TVX patch engine: header reader, applier and error texts. The TVX_
// functions work on the process's one engine (the last result, the
// password, the progress callback), which serves one patch at a time, on
// one thread. An engine of the caller's own, with the same applier, is
// engine.h; the applier's core on streams, without paths, is apply_core.h.
#ifndef MENDRO_TVX_TVX_H_
#define MENDRO_TVX_TVX_H_

#include <cstddef>
#include <cstdint>

// The engine's result codes (16-bit signed).
typedef int16_t TvxError;
constexpr TvxError TVX_ERR_BUSY = -1;
constexpr TvxError TVX_OK = 0;
constexpr TvxError TVX_ERR_MEMORY = 1;
constexpr TvxError TVX_ERR_OPEN_PATCH = 2;
constexpr TvxError TVX_ERR_BAD_PATCH = 3;
constexpr TvxError TVX_ERR_VERSION = 4;
constexpr TvxError TVX_ERR_WRONG_OLD = 6;
constexpr TvxError TVX_ERR_OPEN_OLD = 7;
constexpr TvxError TVX_ERR_CREATE_NEW = 8;
constexpr TvxError TVX_ERR_NEW_CORRUPT = 9;
constexpr TvxError TVX_ERR_SAME_FILE = 10;
constexpr TvxError TVX_ERR_ALREADY_PATCHED = 11;
constexpr TvxError TVX_ERR_PASSWORD = 12;

// Results of TVX_ReadHead (its own, not TvxError codes).
constexpr int16_t TVX_HEAD_OK = 1;
constexpr int16_t TVX_HEAD_NO_FILE = 0;
constexpr int16_t TVX_HEAD_BAD_MAGIC = -1;
constexpr int16_t TVX_HEAD_BAD_VERSION = -2;

// The caller's copy of a patch header.
struct TvxHeadInfo {
  char version[5];
  char oldName[256];
  char newName[256];
  char author[256];
  char comment[2048];
  uint32_t oldCrc;
  uint16_t blockSize;
  uint32_t blockCount;
  int16_t hasPassword;
  uint32_t newCrc;  // CRC-32 of the whole NEW file the patch builds
};

// The password's room: 127 characters and a NUL.
constexpr size_t TVX_PASSWORD_SIZE = 128;

// Called by a running apply before every interval-th block, on the
// applying thread.
typedef void (*TvxProgressFn)();

// Read the header and strings of the patch at path (OS/2 or host path)
// into *info, which the caller owns; path is only read, and closed again
// before the return. 1: read; 0: cannot be opened (info untouched); -1:
// not a patch: the magic is not "TVX" (any case), or the file ends inside
// its header or strings, or the comment is longer than 2047 bytes (info
// untouched); -2: another version (numeric fields and version filled,
// strings kept). Does not touch the engine's state: TVX_GetErrorText
// still tells the last apply's result.
int16_t TVX_ReadHead(const char* path, TvxHeadInfo* info);
// The same for a patch held in memory: size bytes at data.
int16_t TVX_ReadHeadBuffer(const void* data, size_t size, TvxHeadInfo* info);

// Text of the last apply's result ("OK!" before any apply). Static text,
// never freed.
const char* TVX_GetErrorText();
// Text of any code; "Internal error!" for codes without one. Static text.
const char* TVX_ErrorText(TvxError code);

// Store the first 127 characters of text (nullptr: none) as the password
// of every later TVX_Apply, until the next call. An apply that reads a
// patch without password, past its magic and version, empties it: such a
// patch decodes with control key 0 whatever password was set, and a
// protected patch after it needs the password set again.
void TVX_SetPassword(const char* text);

// Call callback (nullptr: none) before every block whose index is a
// multiple of interval (taken as unsigned 32-bit after sign extension; 0
// is served as 1). Kept for every later apply. The callback is looked up
// anew at every report, so a call from inside it takes effect at once;
// the interval only from the next apply on.
void TVX_SetProgress(TvxProgressFn callback, int16_t interval);

// Build the file at newPath from the file at oldPath and the patch at
// patchPath (OS/2 or host paths, through the host layer). Returns TVX_OK
// or the first refusal, which also becomes the last error; prints nothing.
// The checks, in order:
//   TVX_ERR_BUSY          an apply is running (called from its callback)
//   TVX_ERR_OPEN_PATCH    the patch cannot be opened
//   TVX_ERR_BAD_PATCH     magic not "TVX" as written
//   TVX_ERR_VERSION       version not "1.50"
//   TVX_ERR_BAD_PATCH     header cut short, block size not 1 to 256,
//                         comment over 2047 bytes, or strings, control
//                         stream or literal start beyond the file's end
//   TVX_ERR_PASSWORD      the password set does not open the patch (a
//                         patch without password empties it, see
//                         TVX_SetPassword)
//   TVX_ERR_BAD_PATCH     the strings cannot be read
//   TVX_ERR_ALREADY_PATCHED  the file at newPath already has NEW's
//                         checksum; a missing file counts as checksum 0
//   TVX_ERR_OPEN_OLD      oldPath does not exist
//   TVX_ERR_WRONG_OLD     OLD's checksum differs (an OLD that cannot be
//                         opened counts as checksum 0)
//   TVX_ERR_OPEN_OLD      OLD cannot be opened for the blocks
//   TVX_ERR_SAME_FILE     oldPath and newPath are the same text, ASCII
//                         case ignored
//   TVX_ERR_CREATE_NEW    newPath cannot be created
//   TVX_ERR_MEMORY        the control stream or the loop's buffers cannot
//                         be allocated
//   TVX_ERR_NEW_CORRUPT   NEW does not come out with the patch's checksum
// What is left at newPath: every refusal up to TVX_ERR_CREATE_NEW leaves
// it as it was (absent, or the earlier file unchanged, also unstamped).
// From its creation on, NEW is stamped with the patch's write time
// whatever follows: after TVX_ERR_MEMORY it is an empty file; after
// TVX_ERR_NEW_CORRUPT it holds what was decoded, and the caller decides
// what becomes of it. NEW is closed but not flushed to the disk: a caller
// that needs it durable flushes it. OLD and the patch are only read; every
// file is closed before the return.
TvxError TVX_Apply(const char* patchPath, const char* oldPath,
                   const char* newPath);

#endif  // MENDRO_TVX_TVX_H_
