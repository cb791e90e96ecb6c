// The tools' JSON strings, byte by byte: valid UTF-8 kept, controls and
// every byte of no valid sequence escaped, so the output is always valid
// UTF-8 and valid JSON.
#include "tools/json_writer.h"

#include <gtest/gtest.h>

namespace {

// The rows sit on both sides of each limit. C2 9B is U+009B and is escaped, while C2 A0 is U+00A0
// and stays. F4 8F BF BF is U+10FFFF and stays, while F4 90 80 80 would be U+110000 and gives four
// escapes, one for each byte. A valid control of two bytes gives a single escape, that of its code
// point.
TEST(JsonString, KeepsValidUtf8AndEscapesEveryOtherByte) {
  // Both texts are std::string so that the NUL row can give its length, 3; built from a bare
  // literal it would end after the "a".
  const struct {
    const char* what;
    std::string text, json;
  } cases[] = {
      {"plain", "LUMNAXIS.DLL", "\"LUMNAXIS.DLL\""},
      {"quote and backslash", "say \"a\\b\"", "\"say \\\"a\\\\b\\\"\""},
      {"C0 controls and DEL", "\t\x1B\x7F", "\"\\u0009\\u001B\\u007F\""},
      {"a NUL byte kept as one", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"two bytes", "Zo\xC3\xAB", "\"Zo\xC3\xAB\""},
      {"three bytes", "\xE2\x82\xAC 5", "\"\xE2\x82\xAC 5\""},
      {"four bytes", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"the last code point", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
      {"U+00A0, the first past the C1 controls", "\xC2\xA0", "\"\xC2\xA0\""},
      {"C1 controls by their code point", "\xC2\x85\xC2\x9B", "\"\\u0085\\u009B\""},
      {"a Latin-1 byte", "\xE9/m", "\"\\u00E9/m\""},
      {"a lone continuation byte", "a\x80", "\"a\\u0080\""},
      {"a sequence cut short by the end", "a\xE2\x82", "\"a\\u00E2\\u0082\""},
      {"a sequence cut short by ASCII", "\xC3x", "\"\\u00C3x\""},
      {"an overlong form", "\xC0\xAF", "\"\\u00C0\\u00AF\""},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\"\\u00E0\\u0080\\u00AF\""},
      {"a surrogate", "\xED\xA0\x80", "\"\\u00ED\\u00A0\\u0080\""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\\u00F4\\u0090\\u0080\\u0080\""},
      {"a byte no sequence starts with", "\xFF\xF8", "\"\\u00FF\\u00F8\""},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every failing row, and the trace tells
  // which.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.json, JsonString(c.text));
  }
}

TEST(JsonObject, WritesItsMembersInOrder) {
  JsonObject inner;
  inner.Text("name", "a").Number("size", 3);
  // The number is 2 to the power of 32, which a 32-bit member would cut to 0. The temporary object
  // lives until the end of the whole expression, and Json() returns a string of its own, so the
  // result may outlive it.
  const std::string json = JsonObject()
                               .Text("t", "x")
                               .Number("n", 4294967296ull)
                               .Bool("yes", true)
                               .Bool("no", false)
                               .Null("none")
                               .Object("o", inner)
                               .Array("list", {inner, JsonObject()})
                               .Array("empty", {})
                               .Json();
  EXPECT_EQ("{\"t\": \"x\", \"n\": 4294967296, \"yes\": true, \"no\": false, "
            "\"none\": null, \"o\": {\"name\": \"a\", \"size\": 3}, \"list\": "
            "[{\"name\": \"a\", \"size\": 3}, {}], \"empty\": []}",
            json);
}

}  // namespace
