/*
 * Refuses names that no quoting can protect; other paths are escaped and, where needed, quoted in
 * a single pass.
 */
#include "phases/batch_path.h"

#include <cstring>

namespace {

bool NeedsQuotes(char c) {
  return c != '\0' && std::strchr(" \t&|<>^(),;=%+/", c) != nullptr;
}

}  // namespace

bool BatchSafeDirectory(const std::string& dir) {
  // Unsigned, so bytes from 0x80 up pass instead of comparing as negative, below 0x20.
  for (unsigned char c : dir) {
    if (c == '"' || c == 0x7F) return false;
    if (c < 0x20 && c != '\t') return false;  // line ends among them
  }
  return true;
}

std::string BatchArgument(const std::string& path) {
  bool quote = false;
  std::string escaped;
  escaped.reserve(path.size() + 2);
  for (char c : path) {
    if (NeedsQuotes(c)) quote = true;
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return quote ? "\"" + escaped + "\"" : escaped;
}
