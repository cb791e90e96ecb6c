/*
 * Turns the PatchFacts that Info gathered into standard output, as aligned text lines or as one
 * line of JSON. Both printers read the same struct and work out the literal length and the builder
 * text in the same way, so a change to one usually belongs in the other too. Strings go through
 * EscapedText on the text side and into a JsonObject on the JSON side. Neither printer checks the
 * facts: Info calls them after its own checks have passed.
 */
#include "tools/tvx_printers.h"

#include "tools/command_line.h"
#include "tools/json_writer.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace tvx_tool {

namespace {

// 830000000 gives "1996-04-20 11:33:20 UTC (830000000)"; when the conversion or the formatting
// fails, the bare number is returned.
std::string TimeText(uint32_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[64];
  if (!gmtime_r(&t, &tm) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
    return std::to_string(seconds);
  return std::string(text) + " (" + std::to_string(seconds) + ")";
}

// Padded to eight digits, so 0x1A2B prints as 00001A2B.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
  return text;
}

}  // namespace

void PrintText(const PatchFacts& p) {
  // builderText is a field of fixed size that may be filled without a closing NUL, so strnlen
  // bounds the read.
  const TvxHeader& h = p.h;
  std::string builder(h.builderText, strnlen(h.builderText,
                                             sizeof h.builderText));
  // The subtraction is unsigned and would wrap if the file ended before dataOffset; Info returns
  // on a reported shortfall before it prints.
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
  JsonObject out;
  out.Text("patch", p.path)
      .Text("version", p.info.version)
      .Text("author", p.strings.author)
      .Text("oldName", p.strings.oldName)
      .Text("newName", p.strings.newName)
      .Text("comment", p.strings.comment)
      .Text("oldCrc", Hex(h.oldCrc))
      .Text("newCrc", Hex(h.newCrc))
      .Number("newSize", h.newSize)
      .Number("newWriteTime", h.newWriteTime)
      .Number("newAccessTime", h.newAccessTime)
      .Number("blockSize", h.blockSize)
      .Number("blockCount", h.blockCount)
      .Number("controlLength", h.controlLength)
      .Number("dataOffset", h.dataOffset)
      .Number("literalLength", p.extent.fileSize - h.dataOffset);
  // Without a count the key stays in the object with null, so a reader finds the same set of keys
  // either way.
  if (p.extent.literalCounted)
    out.Number("literalTaken", p.extent.literalTaken);
  else
    out.Null("literalTaken");
  out.Number("patchSize", p.extent.fileSize)
      .Bool("password", p.info.hasPassword)
      .Text("builder", builder);
  std::printf("%s\n", out.Json().c_str());
}

}  // namespace tvx_tool
