// The tools' JSON (see json_writer.h).
#include "tools/json_writer.h"

#include <cstdio>

size_t Utf8SequenceAt(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t least;  // the smallest code point of that length: no overlong form
  uint32_t code;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, least = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, least = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, code = lead & 0x07;
  } else {
    return 0;  // a continuation byte, or a lead byte no sequence has
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

namespace {

std::string Escaped(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04X", value);
  return text;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t length = Utf8SequenceAt(text, at);
    if (length == 0) {
      out += Escaped(c);  // a byte of no valid sequence: its value
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += Escaped(c);
    } else if (c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      // U+0080 to U+009F, the C1 controls: their code point.
      out += Escaped(static_cast<unsigned char>(text[at + 1]));
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out + "\"";
}

JsonObject& JsonObject::Member(const char* name, const std::string& json) {
  if (!members_.empty()) members_ += ", ";
  members_ += JsonString(name) + ": " + json;
  return *this;
}

JsonObject& JsonObject::Text(const char* name, const std::string& value) {
  return Member(name, JsonString(value));
}

JsonObject& JsonObject::Number(const char* name, uint64_t value) {
  return Member(name, std::to_string(value));
}

JsonObject& JsonObject::Bool(const char* name, bool value) {
  return Member(name, value ? "true" : "false");
}

JsonObject& JsonObject::Null(const char* name) { return Member(name, "null"); }

JsonObject& JsonObject::Object(const char* name, const JsonObject& value) {
  return Member(name, value.Json());
}

JsonObject& JsonObject::Array(const char* name,
                              const std::vector<JsonObject>& items) {
  std::string json = "[";
  for (size_t i = 0; i < items.size(); ++i)
    json += (i ? ", " : "") + items[i].Json();
  return Member(name, json + "]");
}
