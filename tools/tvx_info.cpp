// tvx info: prints the header of a patch, and refuses one cut short.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/patch_extent.h"
#include "tools/patch_strings.h"
#include "tools/tvx_common.h"
#include "tools/tvx_printers.h"
#include "tvx/crc32.h"
#include "tvx/file_handle.h"
#include "tvx/format.h"
#include "tvx/tvx.h"

namespace tvx_tool {

namespace {

// The raw header of a patch. False with *reason when the file cannot be
// opened or ends inside its header.
bool ReadRawHeader(const char* path, TvxHeader* header, std::string* reason) {
  // Cleared so that a failed open cannot report an error left over from an earlier call; if the
  // open sets none, ENOENT stands in for it.
  errno = 0;
  TvxFile f(OsFileOpen(path, "rb"));
  unsigned char raw[TVX_HEADER_SIZE];
  if (!f) {
    *reason = SystemReason(errno ? errno : ENOENT);
    return false;
  }
  // A short read means the header is incomplete, so nothing is decoded and *header stays as the
  // caller had it.
  if (std::fread(raw, 1, sizeof raw, f.get()) != sizeof raw) {
    *reason = "the file ends inside its header";
    return false;
  }
  TvxHeaderDecode(raw, header);
  return true;
}

// Why the header of a patch the engine would not read could not be read:
// the system's reason when a read failed, "" when the bytes were there.
std::string HeaderReadError(const char* path) {
  errno = 0;
  TvxFile f(OsFileOpen(path, "rb"));
  if (!f) return SystemReason(errno ? errno : ENOENT);
  unsigned char raw[TVX_HEADER_SIZE];
  if (std::fread(raw, 1, sizeof raw, f.get()) != sizeof raw && std::ferror(f.get()))
    return SystemReason(errno ? errno : EIO);
  return "";
}

// The control key of the patch, -1 when it is protected and no password
// was given; -2 when the password given is wrong.
int ControlKey(const TvxHeader& h, const char* password) {
  // A zero checksum marks a patch without a password: the key is 0, and a password given anyway is
  // not looked at.
  if (h.passwordCrc == 0) return 0;
  if (password == nullptr) return -1;
  // The zeroed buffer takes at most 127 characters and so keeps a NUL at its end; a longer
  // password is checked by its first 127.
  char kept[128] = {};
  std::strncpy(kept, password, sizeof kept - 1);
  if (Crc32String(kept) != h.passwordCrc) return -2;
  // The mask leaves 0 to 255, so a real key cannot be mistaken for -1 or -2.
  return int(NameHash(kept) & 0xFF);
}

}  // namespace

int Info(int argc, char** argv) {
  enum { kJson = 0x200, kPassword };
  static const option kOptions[] = {
      {"json", no_argument, nullptr, kJson},
      {"password", required_argument, nullptr, kPassword},
      TOOL_COMMON_OPTIONS,
      {}};
  bool json = false;
  const char* password = nullptr;
  OptionScanner scan(argc, argv, "h", kOptions);
  for (int c; (c = scan.Next()) != -1;) {
    switch (c) {
      case kJson: json = true; break;
      case kPassword: password = scan.Value(); break;
      case 'h': return Help();
      case TOOL_OPT_VERSION: return PrintVersion(kTool);
      default: return Usage(scan.Problem());
    }
  }
  const std::vector<const char*> names = scan.Operands();
  if (names.size() != 1) return Usage("info needs one PATCH");
  if (!NamesAreFiles(kTool, names)) return TOOL_EXIT_USAGE;
  const NamedFile patch = LookUpFile(names[0]);
  const char* openText = TVX_ErrorText(TVX_ERR_OPEN_PATCH);
  const char* badText = TVX_ErrorText(TVX_ERR_BAD_PATCH);
  if (!Usable(patch, openText, false)) return TOOL_EXIT_FAILED;

  PatchFacts facts{};
  facts.path = patch.name;
  switch (TVX_ReadHead(patch.name, &facts.info)) {
    case TVX_HEAD_OK:
      break;
    case TVX_HEAD_NO_FILE: {
      std::string reason;
      ReadRawHeader(patch.name, &facts.h, &reason);
      return Fail(patch.name, openText, reason);
    }
    case TVX_HEAD_BAD_VERSION:
      return Fail(patch.name, TVX_ErrorText(TVX_ERR_VERSION),
                  std::string("version ") + facts.info.version);
    default:
      return Fail(patch.name, badText, HeaderReadError(patch.name));
  }
  errno = 0;
  TvxFile f(OsFileOpen(patch.name, "rb"));
  unsigned char raw[TVX_HEADER_SIZE];
  if (!f) return Fail(patch.name, openText, SystemReason(errno));
  if (std::fread(raw, 1, sizeof raw, f.get()) != sizeof raw)
    return Fail(patch.name, badText, "the file ends inside its header");
  TvxHeaderDecode(raw, &facts.h);
  const TvxHeader& h = facts.h;
  if (h.blockSize == 0 || h.blockSize > TVX_MAX_BLOCK_SIZE)
    return Fail(patch.name, badText,
                "block size " + std::to_string(h.blockSize));
  if (h.commentLength > TVX_MAX_COMMENT)
    return Fail(patch.name, badText,
                "comment length " + std::to_string(h.commentLength));
  if (h.newSize > TvxMostNewBytes(h))
    return Fail(patch.name, badText,
                "its blocks make at most " +
                    std::to_string(TvxMostNewBytes(h)) + " NEW bytes, not " +
                    std::to_string(h.newSize));
  // The strings as stored, which the engine's record cuts at a NUL byte.
  unsigned char strings[3 * 255 + TVX_MAX_COMMENT];
  const size_t stringBytes = size_t(TvxControlOffset(h) - TVX_HEADER_SIZE);
  if (std::fread(strings, 1, stringBytes, f.get()) != stringBytes ||
      !SplitPatchStrings(h, strings, stringBytes, &facts.strings))
    return Fail(patch.name, badText, "the file ends inside its strings");
  const int key = ControlKey(h, password);
  if (key == -2) return Fail(patch.name, TVX_ErrorText(TVX_ERR_PASSWORD));
  std::string error;
  if (!MeasurePatch(f.get(), h, key, &facts.extent, &error))
    return Fail(patch.name, openText, error);
  if (!facts.extent.shortfall.empty())
    return Fail(patch.name, badText, facts.extent.shortfall);
  if (json)
    PrintJson(facts);
  else
    PrintText(facts);
  return TOOL_EXIT_OK;
}

}  // namespace tvx_tool
