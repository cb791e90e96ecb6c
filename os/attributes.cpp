/*
 * Maps the OS/2 attribute word onto a host file, split between the mode bits and one extended
 * attribute. Reading joins the stored bits with what the caller's stat says. Writing compares the
 * wanted bits with the stored ones, touches the extended attribute only if they differ, and sets
 * the final mode last. The stat passed in must be current, because the new mode is worked out from
 * it and a failed write goes back to it.
 */
#include "os/attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

constexpr const char* DOSATTRIB_NAME = "user.DOSATTRIB";

// Tells a file system without extended attributes from a real failure; both writers turn this case
// into success.
bool NoExtendedAttributes(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP;
}

// The raw value of user.DOSATTRIB; false when there is none.
bool ReadDosAttribValue(const std::string& path, std::vector<char>* value) {
  for (;;) {
    ssize_t size = getxattr(path.c_str(), DOSATTRIB_NAME, nullptr, 0);
    if (size < 0) return false;
    value->resize(size_t(size));
    ssize_t got = getxattr(path.c_str(), DOSATTRIB_NAME, value->data(),
                           value->size());
    if (got >= 0) {
      // The value may have shrunk since its size was asked.
      value->resize(size_t(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grew in between: ask again
  }
}

ULONG ReadDosAttribBits(const std::string& path) {
  std::vector<char> value;
  if (!ReadDosAttribValue(path, &value)) return 0;
  return ParseDosAttrib(value.data(), value.size());
}

int WriteDosAttribBits(const std::string& path, ULONG bits) {
  int rc;
  // No bits are kept as no attribute at all, so finding nothing to remove (ENODATA) is already the
  // wanted state.
  if (bits == 0) {
    rc = removexattr(path.c_str(), DOSATTRIB_NAME);
    if (rc != 0 && errno == ENODATA) return 0;
  } else {
    // The longest text is "0x" and eight digits, 11 bytes with the terminator; the terminator is
    // not stored.
    char text[16];
    int length = std::snprintf(text, sizeof text, "0x%x", unsigned(bits));
    rc = setxattr(path.c_str(), DOSATTRIB_NAME, text, size_t(length), 0);
  }
  if (rc == 0 || NoExtendedAttributes(errno)) return 0;
  return errno;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

ULONG ParseDosAttrib(const char* text, size_t length) {
  size_t i = 0;
  if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    i = 2;
  }
  ULONG value = 0;
  // Eight digits fill 32 bits, so nothing is shifted out. The text needs no terminator, and one
  // without digits gives 0.
  for (size_t digits = 0; i < length && digits < 8; ++i, ++digits) {
    int digit = HexDigit(text[i]);
    if (digit < 0) break;
    value = (value << 4) | ULONG(digit);
  }
  // Read-only and directory bits in the text are dropped here; ReadAttributes takes those from the
  // stat.
  return value & DOSATTRIB_BITS;
}

ULONG ReadAttributes(const std::string& path, const struct stat& st) {
  ULONG attributes = ReadDosAttribBits(path);
  if (IsReadOnly(st)) attributes |= FILE_READONLY;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_DIRECTORY;
  return attributes;
}

int WriteAttributes(const std::string& path, const struct stat& st,
                    ULONG attributes) {
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = mode;
  if (attributes & FILE_READONLY) {
    wanted &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if (IsReadOnly(st)) {
    // Only the owner's bit comes back: 0444 becomes 0644, whatever group and others had before.
    wanted |= S_IWUSR;
  }
  // Writing user.DOSATTRIB takes write permission on the file (root alone
  // goes without). The owner of a read-only file therefore writes it while
  // the file is writable: before the write bits go, after they come back,
  // or with the owner's write bit lent for the moment.
  ULONG bits = attributes & DOSATTRIB_BITS;
  bool bitsChange = bits != ReadDosAttribBits(path);
  if (bitsChange && (mode & S_IWUSR) == 0) {
    // For a file that stays at 0444 while its bits change, this lends 0644; the last chmod then
    // returns it to 0444.
    mode_t writable = wanted | S_IWUSR;
    if (chmod(path.c_str(), writable) != 0) return errno;
    mode = writable;
  }
  if (bitsChange) {
    if (int error = WriteDosAttribBits(path, bits)) {
      // The error was captured before this chmod, so a failure to restore the mode does not
      // replace it.
      if (mode != (st.st_mode & 07777)) chmod(path.c_str(), st.st_mode & 07777);
      return error;
    }
  }
  // By now mode is what the file really has, including a lent write bit.
  if (wanted != mode && chmod(path.c_str(), wanted) != 0) return errno;
  return 0;
}

int CopyDosAttrib(const std::string& from, int toFd) {
  std::vector<char> value;
  if (!ReadDosAttribValue(from, &value)) return 0;
  // The value is copied unparsed, so text that ParseDosAttrib would ignore survives. A source
  // without one leaves the target untouched.
  if (fsetxattr(toFd, DOSATTRIB_NAME, value.data(), value.size(), 0) == 0 ||
      NoExtendedAttributes(errno)) {
    return 0;
  }
  return errno;
}
