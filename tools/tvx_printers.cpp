#include "tools/tvx_printers.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace tvx_tool {

namespace {

std::string TimeText(uint32_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[64];
  if (!gmtime_r(&t, &tm) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
    return std::to_string(seconds);
  return std::string(text) + " (" + std::to_string(seconds) + ")";
}

// text as a JSON string. Bytes outside printable ASCII are written as
// \u00XX, each byte taken as the character of that number.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(c));
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
  return text;
}

}  // namespace

void PrintText(const PatchFacts& p) {
  const TvxHeader& h = p.h;
  std::string builder(h.builderText, strnlen(h.builderText,
                                             sizeof h.builderText));
  uint64_t literal = p.extent.fileSize - h.dataOffset;
  std::printf("Patch:           %s\n", p.path);
  std::printf("Version:         %s\n", p.info.version);
  std::printf("Author:          %s\n", p.info.author);
  std::printf("OLD name:        %s\n", p.info.oldName);
  std::printf("NEW name:        %s\n", p.info.newName);
  std::printf("Comment:         %s\n", p.info.comment);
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
  std::printf("Builder:         %s\n", builder.c_str());
}

void PrintJson(const PatchFacts& p) {
  const TvxHeader& h = p.h;
  std::string builder(h.builderText, strnlen(h.builderText,
                                             sizeof h.builderText));
  auto number = [](uint64_t v) { return std::to_string(v); };
  std::string out = "{";
  auto field = [&out](const char* name, const std::string& value) {
    if (out.size() > 1) out += ", ";
    out += Json(name) + ": " + value;
  };
  field("patch", Json(p.path));
  field("version", Json(p.info.version));
  field("author", Json(p.info.author));
  field("oldName", Json(p.info.oldName));
  field("newName", Json(p.info.newName));
  field("comment", Json(p.info.comment));
  field("oldCrc", Json(Hex(h.oldCrc)));
  field("newCrc", Json(Hex(h.newCrc)));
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
  field("builder", Json(builder));
  std::printf("%s}\n", out.c_str());
}

}  // namespace tvx_tool
