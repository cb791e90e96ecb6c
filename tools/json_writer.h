// The JSON that the vendor tools print (tvx info --json, rcbind --list
// --json), written by one writer so that both escape alike.
//
// Strings: text that is valid UTF-8 is kept as it is (é stays é), except
// the characters a terminal takes for controls, which are written as
// \u00XX of their code point: U+0000 to U+001F, U+007F and U+0080 to
// U+009F. A quotation mark and a backslash get their backslash. Each byte
// that is not part of a valid UTF-8 sequence (a Latin-1 name, a sequence
// cut short, an overlong form, a surrogate, a value beyond U+10FFFF) is
// written as \u00XX of the byte's value: the output is always valid
// UTF-8 and valid JSON, and a reader gets U+00XX for such a byte.
//
//   JsonObject o;
//   o.Text("name", name).Number("size", size).Bool("good", true);
//   std::printf("%s\n", o.Json().c_str());   // {"name": "x", "size": 3, ...}
#ifndef MENDRO_TOOLS_JSON_WRITER_H_
#define MENDRO_TOOLS_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

// text as a JSON string, quotes included, escaped as above.
std::string JsonString(const std::string& text);

// One JSON object, its members in the order they are added, written as
// {"a": 1, "b": "x"}.
class JsonObject {
 public:
  JsonObject& Text(const char* name, const std::string& value);
  JsonObject& Number(const char* name, uint64_t value);
  JsonObject& Bool(const char* name, bool value);
  JsonObject& Null(const char* name);
  JsonObject& Object(const char* name, const JsonObject& value);
  JsonObject& Array(const char* name, const std::vector<JsonObject>& items);

  // The object as JSON text.
  std::string Json() const { return "{" + members_ + "}"; }

 private:
  JsonObject& Member(const char* name, const std::string& json);
  std::string members_;
};

// The length of the valid UTF-8 sequence that starts text at `at`, or 0
// when the byte there begins none (see above for what is valid).
size_t Utf8SequenceAt(const std::string& text, size_t at);

#endif  // MENDRO_TOOLS_JSON_WRITER_H_
