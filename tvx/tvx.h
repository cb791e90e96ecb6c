// The TVX patch engine: header reader, applier and error texts. The engine
// has one program-wide state and serves one patch at a time, on one thread.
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

typedef void (*TvxProgressFn)();

// Read the header and strings of the patch at path into *info.
// 1: read; 0: cannot open (info untouched); -1: not a patch (info
// untouched); -2: another version (numeric fields and version filled,
// strings kept). A file that ends inside its header or strings gives -1.
int16_t TVX_ReadHead(const char* path, TvxHeadInfo* info);
// The same for a patch held in memory: size bytes at data.
int16_t TVX_ReadHeadBuffer(const void* data, size_t size, TvxHeadInfo* info);

// Text of the last apply's result ("OK!" before any apply).
const char* TVX_GetErrorText();
// Text of any code; "Internal error!" for codes without one.
const char* TVX_ErrorText(TvxError code);

// Store the first 127 characters of text as the password for the next
// TVX_Apply, which takes it: every apply empties the password.
void TVX_SetPassword(const char* text);

// Call callback before every block whose index is a multiple of interval
// (taken as unsigned 32-bit after sign extension; 0 is served as 1).
void TVX_SetProgress(TvxProgressFn callback, int16_t interval);

// Build newPath from oldPath and the patch at patchPath. Returns TVX_OK or
// the first refusal, which also becomes the last error.
TvxError TVX_Apply(const char* patchPath, const char* oldPath,
                   const char* newPath);

#endif  // MENDRO_TVX_TVX_H_
