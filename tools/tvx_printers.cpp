/*
 * Turns the facts gathered about one patch into a report on standard output, either aligned text
 * or a single JSON object. Both forms draw on the same PatchFacts and derive the literal data
 * length the same way, as file size less data offset, so a field added to one usually belongs in
 * the other. Neither checks anything: the caller must pass facts whose file size is not below the
 * data offset, or that unsigned subtraction wraps. Text taken from the patch is escaped before it
 * is printed.
 */
#include "tools/tvx_printers.h"

#include "tools/command_line.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace tvx_tool {

namespace {

// Gives the UTC date followed by the raw seconds, as in "1996-04-20 11:33:20 UTC (830000000)";
// when the date cannot be formed, the seconds stand alone.
std::string TimeText(uint32_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[64];
  if (!gmtime_r(&t, &tm) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
    return std::to_string(seconds);
  return std::string(text) + " (" + std::to_string(seconds) + ")";
}

// Pads to eight digits, so 255 gives 000000FF. The cast matches the l in the format on every
// platform.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
  return text;
}

}  // namespace

void PrintText(const PatchFacts& p) {
  const TvxHeader& h = p.h;
  // The field has a fixed size and may be filled without a NUL, so the length stops at the first
  // NUL or at the field's end.
  std::string builder(h.builderText, strnlen(h.builderText,
                                             sizeof h.builderText));
  uint64_t literal = p.extent.fileSize - h.dataOffset;
  std::printf("Patch:           %s\n", EscapedText(p.path).c_str());
  std::printf("Version:         %s\n", EscapedText(p.info.version).c_str());
  std::printf("Author:          %s\n", EscapedText(p.strings.author).c_str());
  std::printf("OLD name:        %s\n", EscapedText(p.strings.oldName).c_str());
  std::printf("NEW name:        %s\n", EscapedText(p.strings.newName).c_str());
  std::printf("Comment:         %s\n", EscapedText(p.strings.comment).c_str());
  std::printf("OLD CRC-32:      %s\n", Hex(h.oldCrc).c_str());
  std::printf("NEW CRC-32:      %s\n", Hex(h.newCrc).c_str());
  std::printf("NEW size:        %lu\n", static_cast<unsigned long>(h.newSize));
  std::printf("NEW write time:  %s\n", TimeText(h.newWriteTime).c_str());
  std::printf("NEW access time: %s\n", TimeText(h.newAccessTime).c_str());
  std::printf("Block size:      %u\n", unsigned(h.blockSize));
  std::printf("Block count:     %lu\n",
              static_cast<unsigned long>(h.blockCount));
  std::printf("Control length:  %lu\n",
              static_cast<unsigned long>(h.controlLength));
  std::printf("Data offset:     %lu\n",
              static_cast<unsigned long>(h.dataOffset));
  std::printf("Literal data:    %llu\n",
              static_cast<unsigned long long>(literal));
  // Without the password of a protected patch this figure is unknown, which must not be shown as
  // 0.
  if (p.extent.literalCounted)
    std::printf("Literal taken:   %llu\n",
                static_cast<unsigned long long>(p.extent.literalTaken));
  else
    std::printf("Literal taken:   not counted (give --password)\n");
  std::printf("Patch size:      %llu\n",
              static_cast<unsigned long long>(p.extent.fileSize));
  std::printf("Password:        %s\n", p.info.hasPassword ? "yes" : "no");
  std::printf("Builder:         %s\n", EscapedText(builder).c_str());
}

void PrintJson(const PatchFacts& p) {
  const TvxHeader& h = p.h;
  std::string builder(h.builderText, strnlen(h.builderText,
                                             sizeof h.builderText));
  auto number = [](uint64_t v) { return std::to_string(v); };
  std::string out = "{";
  // Adds one member; a comma goes first once anything follows the opening brace. The value must
  // already be JSON, so text goes through JsonString and numbers, true, false and null go in bare.
  auto field = [&out](const char* name, const std::string& value) {
    if (out.size() > 1) out += ", ";
    out += JsonString(name) + ": " + value;
  };
  field("patch", JsonString(p.path));
  field("version", JsonString(p.info.version));
  field("author", JsonString(p.strings.author));
  field("oldName", JsonString(p.strings.oldName));
  field("newName", JsonString(p.strings.newName));
  field("comment", JsonString(p.strings.comment));
  // The checksums are strings, since JSON has no hexadecimal numbers.
  field("oldCrc", JsonString(Hex(h.oldCrc)));
  field("newCrc", JsonString(Hex(h.newCrc)));
  field("newSize", number(h.newSize));
  field("newWriteTime", number(h.newWriteTime));
  field("newAccessTime", number(h.newAccessTime));
  field("blockSize", number(h.blockSize));
  field("blockCount", number(h.blockCount));
  field("controlLength", number(h.controlLength));
  field("dataOffset", number(h.dataOffset));
  field("literalLength", number(p.extent.fileSize - h.dataOffset));
  field("literalTaken", p.extent.literalCounted
                            ? number(p.extent.literalTaken)
                            : std::string("null"));
  field("patchSize", number(p.extent.fileSize));
  field("password", p.info.hasPassword ? "true" : "false");
  field("builder", JsonString(builder));
  std::printf("%s}\n", out.c_str());
}

}  // namespace tvx_tool
