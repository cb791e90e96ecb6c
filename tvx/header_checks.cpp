/*
 * Compares the magic and version of a decoded header byte by byte, terminators included, without
 * changing it.
 */
#include "tvx/header_checks.h"

#include <cstring>

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

bool TvxMagicIsExact(const TvxHeader& h) {
  // Four bytes take in the literal's NUL, so "TVXX" fails.
  return std::memcmp(h.magic, "TVX", 4) == 0;
}

bool TvxMagicMatchesAnyCase(const TvxHeader& h) {
  return AsciiLower(h.magic[0]) == 't' && AsciiLower(h.magic[1]) == 'v' &&
         AsciiLower(h.magic[2]) == 'x' && h.magic[3] == '\0';
}

bool TvxVersionIsCurrent(const TvxHeader& h) {
  return std::memcmp(h.version, "1.50", 5) == 0;
}
