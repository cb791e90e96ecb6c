// TVX_Apply: rebuild NEW from OLD and a patch, with every refusal in its
// order, the stamping of NEW and the final proof of its checksum.
#include <cstring>
#include <memory>
#include <new>

#include "os/os2.h"
#include "tvx/block_decoder.h"
#include "tvx/crc32.h"
#include "tvx/engine_state.h"
#include "tvx/file_handle.h"
#include "tvx/format.h"
#include "tvx/header_checks.h"
#include "tvx/old_head.h"
#include "tvx/stream_window.h"
#include "tvx/tvx.h"

namespace {

// Size of the file behind f, or -1 when the stream cannot tell. The stream
// is left at its start.
long StreamSize(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(f);
  std::rewind(f);
  return size;
}

// True when the header and sizes describe a patch this file can hold: a
// block fits the block buffer, the comment fits its copy, and the strings,
// the control stream and the start of the literal data lie inside the file.
// Checked before anything is allocated for the patch.
bool PatchFitsFile(const TvxHeader& h, long fileSize) {
  if (h.blockSize == 0 || h.blockSize > TVX_MAX_BLOCK_SIZE) return false;
  if (h.commentLength > TVX_MAX_COMMENT) return false;
  if (fileSize < 0) return false;
  uint64_t size = uint64_t(fileSize);
  uint64_t controlOffset = TvxControlOffset(h);
  if (controlOffset > size) return false;
  if (h.controlLength > size - controlOffset) return false;
  return h.dataOffset <= size;
}

// Read exactly length bytes into out and terminate them.
bool ReadString(std::FILE* f, size_t length, char* out) {
  if (length > 0 && std::fread(out, 1, length, f) != length) return false;
  out[length] = '\0';
  return true;
}

bool ReadStrings(std::FILE* f, TvxEngine& e) {
  const TvxHeader& h = e.header;
  return ReadString(f, h.authorLength, e.author) &&
         ReadString(f, h.oldNameLength, e.oldName) &&
         ReadString(f, h.newNameLength, e.newName) &&
         ReadString(f, h.commentLength, e.comment);
}

// Same text when ASCII capitals are taken as small letters.
bool SamePathText(const char* a, const char* b) {
  auto lower = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  };
  for (;; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
    if (*a == '\0') return true;
  }
}

// Whether a file exists at path, with its size as the system gives it.
bool QueryFileSize(const char* path, uint64_t* size) {
  FILESTATUS3 status;
  if (DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status) != 0)
    return false;
  *size = status.cbFile;
  return true;
}

// Hands the control buffer back on every way out of the block loop, so the
// busy mark never outlives the loop.
struct ControlLease {
  explicit ControlLease(TvxEngine& e) : engine(e) {}
  ~ControlLease() {
    delete[] engine.control;
    engine.control = nullptr;
  }
  TvxEngine& engine;
};

// The windows on OLD, the literal data and NEW: fixed size, taken at the
// first apply that gets this far and kept for the process, as the engine
// serves one apply at a time. nullptr when the memory cannot be had.
unsigned char* LoopWindows() {
  static std::unique_ptr<unsigned char[]> windows;
  if (!windows) windows.reset(new (std::nothrow) unsigned char[TVX_WINDOWS_BYTES]);
  return windows.get();
}

// The loop's own buffers come before OLD's kept head, which only saves
// reads: when one of them cannot be had while the head is held, the head
// is given up and the allocation tried once more. Keeping the head thus
// never costs an apply the memory it would otherwise have had.
template <typename Allocate>
unsigned char* TakeBeforeHead(TvxOldHead& head, Allocate allocate) {
  unsigned char* p = allocate();
  if (p == nullptr && head.bytes) {
    head.bytes.reset();
    head.length = 0;
    p = allocate();
  }
  return p;
}

// What the block loop handed to NEW. NEW is created empty for the loop,
// which is its only writer and writes it in order, so the checksum of the
// bytes the stream took is the file's: known once every write, the flush
// and the close succeeded.
struct NewWritten {
  bool known = false;
  uint32_t crc = 0;
};

// The block loop: takes the control buffer, reads the control stream into
// it, removes the control key, decodes the blocks into NEW and releases the
// buffer. Returns 0, or 1 when the buffers cannot be allocated. The patch
// stands at the control stream. OLD's first bytes come from oldHead, read
// with its checksum: the jumps reach them without a read each. Without a
// head the windows serve alone, only slower.
TvxError RunBlockLoop(TvxEngine& e, unsigned char key, std::FILE* patch,
                      std::FILE* oldFile, TvxOldHead& oldHead,
                      std::FILE* newFile, NewWritten* written) {
  const TvxHeader& h = e.header;

  e.control = TakeBeforeHead(oldHead, [&] {
    return new (std::nothrow) unsigned char[h.controlLength];
  });
  if (e.control == nullptr) return TVX_ERR_MEMORY;
  ControlLease lease(e);
  unsigned char* windows = TakeBeforeHead(oldHead, LoopWindows);
  if (windows == nullptr) return TVX_ERR_MEMORY;

  // One pass over the control stream. A file that shrank since its size was
  // checked yields fewer bytes; the loop then has fewer bits.
  size_t got = std::fread(e.control, 1, h.controlLength, patch);
  if (key != 0)
    for (size_t i = 0; i < got; ++i) e.control[i] ^= key;

  TvxDecodeJob job;
  job.header = &h;
  job.control = e.control;
  job.controlBytes = got;
  job.patch = patch;
  job.oldFile = oldFile;
  job.newFile = newFile;
  job.windows = windows;
  job.oldHead = oldHead.bytes.get();
  job.oldHeadBytes = oldHead.length;
  job.interval = e.progressInterval;
  TvxDecoded decoded = TvxDecodeBlocks(job);
  uint64_t bits = decoded.bits;
  written->known = decoded.newAllTaken;
  written->crc = decoded.newCrc;
  e.bitByte = bits == 0 ? 0 : uint32_t((bits - 1) / 8);
  e.bitIndex = bits == 0 ? 0 : uint8_t((bits - 1) % 8 + 1);
  return TVX_OK;
}

// Give NEW the patch's times. A write time that is negative as a signed
// 32-bit count names no date the system can store; NEW then keeps the time
// of its writing. The result of the call is not looked at.
void StampNew(const char* newPath, const TvxHeader& h) {
  long writeTime = long(int32_t(h.newWriteTime));
  long accessTime = long(int32_t(h.newAccessTime));
  if (writeTime < 0) return;
  if (accessTime < 0) accessTime = writeTime;
  OsUtime(newPath, accessTime, writeTime);
}

// Steps from the opening of the patch to the stamping of NEW, with the
// password given for this apply. Returns the code of the apply before the
// final proof; *written tells what was written to NEW.
TvxError ApplyToNew(TvxEngine& e, const char* password, const char* patchPath,
                    const char* oldPath, const char* newPath,
                    NewWritten* written) {
  TvxFile patch(OsFileOpen(patchPath, "rb"));
  if (!patch) return TVX_ERR_OPEN_PATCH;
  // The engine reads in large pieces of its own; a stream buffer would
  // only copy them once more.
  std::setvbuf(patch.get(), nullptr, _IONBF, 0);

  // Bytes a short file does not hold read as 0, never as those of an
  // earlier patch.
  unsigned char raw[TVX_HEADER_SIZE] = {};
  size_t headerBytes = std::fread(raw, 1, sizeof raw, patch.get());
  TvxHeaderDecode(raw, &e.header);
  const TvxHeader& h = e.header;
  if (!TvxMagicIsExact(h)) return TVX_ERR_BAD_PATCH;
  if (!TvxVersionIsCurrent(h)) return TVX_ERR_VERSION;
  if (headerBytes != sizeof raw || !PatchFitsFile(h, StreamSize(patch.get())))
    return TVX_ERR_BAD_PATCH;
  if (std::fseek(patch.get(), long(TVX_HEADER_SIZE), SEEK_SET) != 0)
    return TVX_ERR_BAD_PATCH;

  // A patch without password opens with the empty one, whatever was given.
  if (h.passwordCrc == 0) password = "";
  if (Crc32String(password) != h.passwordCrc) return TVX_ERR_PASSWORD;
  const unsigned char key = static_cast<unsigned char>(NameHash(password) & 0xFF);

  if (!ReadStrings(patch.get(), e)) return TVX_ERR_BAD_PATCH;

  if (Crc32File(newPath) == h.newCrc) return TVX_ERR_ALREADY_PATCHED;
  uint64_t oldSize = 0;
  if (!QueryFileSize(oldPath, &oldSize)) return TVX_ERR_OPEN_OLD;
  // The one read of OLD's bytes: the checksum, and the head kept for the
  // block loop.
  TvxOldHead oldHead;
  if (TvxChecksumOld(oldPath, oldSize, &oldHead) != h.oldCrc)
    return TVX_ERR_WRONG_OLD;
  // Opened again for the bytes beyond the head, if the loop needs any.
  TvxFile oldFile(OsFileOpen(oldPath, "rb"));
  if (!oldFile) return TVX_ERR_OPEN_OLD;
  std::setvbuf(oldFile.get(), nullptr, _IONBF, 0);
  if (SamePathText(oldPath, newPath)) return TVX_ERR_SAME_FILE;
  TvxFile newFile(OsFileOpen(newPath, "wb"));
  if (!newFile) return TVX_ERR_CREATE_NEW;
  std::setvbuf(newFile.get(), nullptr, _IONBF, 0);

  e.lastError = RunBlockLoop(e, key, patch.get(), oldFile.get(), oldHead,
                             newFile.get(), written);

  // The checksum of the bytes written stands for NEW's only when the file
  // surely holds them: a failed flush or close may have lost some.
  bool flushed = std::fflush(newFile.get()) == 0;
  patch.reset();
  oldFile.reset();
  bool closed = std::fclose(newFile.release()) == 0;
  if (!flushed || !closed) written->known = false;
  StampNew(newPath, h);
  return e.lastError;
}

}  // namespace

TvxError TVX_Apply(const char* patchPath, const char* oldPath,
                   const char* newPath) {
  TvxEngine& e = TvxEngineState();
  if (e.control != nullptr) {
    e.lastError = TVX_ERR_BUSY;
    return TVX_ERR_BUSY;
  }
  e.lastError = TVX_OK;
  e.header = TvxHeader{};
  std::memset(e.oldName, 0, sizeof e.oldName);
  std::memset(e.newName, 0, sizeof e.newName);
  std::memset(e.author, 0, sizeof e.author);
  std::memset(e.comment, 0, sizeof e.comment);
  e.bitByte = 0;
  e.bitIndex = 0;
  // The password serves this one apply. It leaves the engine's state on
  // every apply, also one refused before its patch is read, so that no
  // later patch opens with a password given for an earlier one.
  char password[TVX_PASSWORD_SIZE];
  std::memcpy(password, e.password, sizeof password);
  std::memset(e.password, 0, sizeof e.password);

  NewWritten written;
  TvxError result =
      ApplyToNew(e, password, patchPath, oldPath, newPath, &written);
  // NEW is proven by the checksum of the bytes written to it, or, when the
  // file may not hold them all, by reading it back.
  if (result == TVX_OK &&
      (written.known ? written.crc : Crc32File(newPath)) != e.header.newCrc)
    result = TVX_ERR_NEW_CORRUPT;
  e.lastError = result;
  return result;
}
