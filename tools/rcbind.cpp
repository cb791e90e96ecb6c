// rcbind: binds resources into a built executable, as the resource compiler
// does on OS/2.
//
//   rcbind DESCRIPTION EXE [-o OUT]
//
// DESCRIPTION holds one resource per line in the resource compiler's
// notation, "RESOURCE type id file", file relative to the description's own
// folder; blank lines and // and /* */ comments are allowed. The resources
// are appended to EXE (in place) or to a copy of it written as OUT, leaving
// EXE as it was. Resources that EXE already carries are replaced. The layout
// is in os/resource_format.h.
//
// Exit status: 0 bound, 1 a description, file or executable error, 2 a
// wrong command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os/resource_format.h"

namespace {

typedef std::vector<unsigned char> Bytes;

struct ResourceLine {
  uint32_t type;
  uint32_t id;
  std::string path;  // host path of the file to bind
  int line;
};

const char kUsage[] =
    "usage: rcbind DESCRIPTION EXE [-o OUT]\n"
    "  Binds the resources listed in DESCRIPTION into EXE, or into a new\n"
    "  file OUT leaving EXE unchanged. Lines: RESOURCE type id file\n";

void Fail(const std::string& message) {
  std::fprintf(stderr, "rcbind: %s\n", message.c_str());
}

// Read the whole file at path into bytes; on failure say why in error.
bool ReadWholeFile(const std::string& path, Bytes* bytes, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  bytes->clear();
  unsigned char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes->insert(bytes->end(), buffer, buffer + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) *error = "cannot read '" + path + "'";
  return ok;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Parse a decimal number that fits 32 bits.
bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Remove comments from one line. inComment carries an open /* */ across
// lines.
std::string StripComments(const std::string& line, bool* inComment) {
  std::string out;
  bool inQuote = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (*inComment) {
      if (line.compare(i, 2, "*/") == 0) {
        *inComment = false;
        ++i;
        out += ' ';
      }
      continue;
    }
    if (line[i] == '"') inQuote = !inQuote;
    if (!inQuote && line.compare(i, 2, "//") == 0) break;
    if (!inQuote && line.compare(i, 2, "/*") == 0) {
      *inComment = true;
      ++i;
      continue;
    }
    out += line[i];
  }
  return out;
}

// Split into words; a word in double quotes may hold blanks.
bool SplitWords(const std::string& text, std::vector<std::string>* words) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (text[i] == '"') {
      const size_t end = text.find('"', i + 1);
      if (end == std::string::npos) return false;
      word = text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' &&
             text[i] != '\r')
        word += text[i++];
    }
    words->push_back(word);
  }
  return true;
}

bool IsResourceKeyword(const std::string& word) {
  if (word.size() != 8) return false;
  for (size_t i = 0; i < 8; ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != "RESOURCE"[i])
      return false;
  return true;
}

// Read the description; every problem is reported as file:line.
bool ParseDescription(const std::string& path,
                      std::vector<ResourceLine>* resources,
                      std::string* error) {
  Bytes raw;
  if (!ReadWholeFile(path, &raw, error)) return false;
  const std::string text(raw.begin(), raw.end());
  const std::string folder = FolderOf(path);
  bool inComment = false;
  int commentLine = 0;
  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    const bool wasInComment = inComment;
    const std::string code = StripComments(line, &inComment);
    if (inComment && !wasInComment) commentLine = lineNumber;
    std::vector<std::string> words;
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    if (!SplitWords(code, &words)) {
      *error = where + "unmatched quote";
      return false;
    }
    if (words.empty()) continue;
    ResourceLine r;
    if (words.size() != 4 || !IsResourceKeyword(words[0]) ||
        !ParseNumber(words[1], &r.type) || !ParseNumber(words[2], &r.id) ||
        words[3].empty()) {
      *error = where + "expected 'RESOURCE type id file', found '" + line + "'";
      return false;
    }
    for (const ResourceLine& other : *resources) {
      if (other.type == r.type && other.id == r.id) {
        *error = where + "resource " + words[1] + " " + words[2] +
                 " already bound at line " + std::to_string(other.line);
        return false;
      }
    }
    std::string file = words[3];
    for (char& c : file)
      if (c == '\\') c = '/';  // OS/2 separators in a description
    r.path = file[0] == '/' ? file : folder + "/" + file;
    r.line = lineNumber;
    resources->push_back(r);
  }
  if (inComment) {
    *error = path + ":" + std::to_string(commentLine) + ": unterminated comment";
    return false;
  }
  return true;
}

// Append header, directory and data for the given files to out.
bool AppendBinding(const std::vector<ResourceLine>& resources,
                   const std::string& descriptionPath, Bytes* out,
                   uint64_t* bindingSize, std::string* error) {
  std::vector<Bytes> data(resources.size());
  for (size_t i = 0; i < resources.size(); ++i) {
    std::string why;
    if (!ReadWholeFile(resources[i].path, &data[i], &why)) {
      *error = descriptionPath + ":" + std::to_string(resources[i].line) +
               ": " + why;
      return false;
    }
  }
  Bytes header(RC_HEADER_SIZE, 0);
  Bytes directory(resources.size() * RC_ENTRY_SIZE, 0);
  std::memcpy(header.data(), RC_BINDING_MAGIC, sizeof RC_BINDING_MAGIC);
  RcPut32(header.data() + RC_HEADER_OFS_COUNT,
          static_cast<uint32_t>(resources.size()));
  uint64_t offset = RC_HEADER_SIZE + directory.size();
  for (size_t i = 0; i < resources.size(); ++i) {
    unsigned char* e = directory.data() + i * RC_ENTRY_SIZE;
    RcPut32(e + RC_ENTRY_OFS_TYPE, resources[i].type);
    RcPut32(e + RC_ENTRY_OFS_ID, resources[i].id);
    RcPut64(e + RC_ENTRY_OFS_OFFSET, offset);
    RcPut64(e + RC_ENTRY_OFS_SIZE, data[i].size());
    RcPut64(e + RC_ENTRY_OFS_CHECK,
            RcChecksum(RC_CHECK_START, data[i].data(), data[i].size()));
    offset += data[i].size();
  }
  RcPut64(header.data() + RC_HEADER_OFS_CHECK,
          RcHeaderCheck(header.data(), directory.data(), directory.size()));
  out->insert(out->end(), header.begin(), header.end());
  out->insert(out->end(), directory.begin(), directory.end());
  for (const Bytes& d : data) out->insert(out->end(), d.begin(), d.end());
  *bindingSize = offset;
  return true;
}

// Find the resource anchor of exe and cut off a binding it already
// carries. On return *anchor is the anchor's offset.
bool StripOldBinding(const std::string& exePath, Bytes* exe, size_t* anchor,
                     std::string* error) {
  std::string magicText = RC_ANCHOR_MAGIC_STEM;
  magicText += RC_ANCHOR_MAGIC_LAST;
  const unsigned char* magic =
      reinterpret_cast<const unsigned char*>(magicText.data());
  const void* hit = memmem(exe->data(), exe->size(), magic, RC_ANCHOR_MAGIC_SIZE);
  if (hit == nullptr || static_cast<const unsigned char*>(hit) + RC_ANCHOR_SIZE >
                            exe->data() + exe->size()) {
    *error = "'" + exePath +
             "' has no resource anchor (is it linked with the os2host "
             "resource calls?)";
    return false;
  }
  *anchor = static_cast<size_t>(static_cast<const unsigned char*>(hit) -
                                exe->data());
  unsigned char* a = exe->data() + *anchor;
  const uint64_t offset = RcGet64(a + RC_ANCHOR_OFS_OFFSET);
  const uint64_t size = RcGet64(a + RC_ANCHOR_OFS_SIZE);
  const uint64_t check = RcGet64(a + RC_ANCHOR_OFS_CHECK);
  uint64_t end = exe->size();
  if (offset != 0 || size != 0 || check != 0) {
    if (check != RcAnchorCheck(offset, size) ||
        offset < *anchor + RC_ANCHOR_SIZE || offset > exe->size()) {
      *error = "'" + exePath + "' carries a damaged resource binding";
      return false;
    }
    end = offset;
  }
  exe->resize(static_cast<size_t>(end));
  const unsigned char* tail = a + RC_ANCHOR_MAGIC_SIZE;
  if (memmem(tail, exe->data() + exe->size() - tail, magic,
             RC_ANCHOR_MAGIC_SIZE) != nullptr) {
    *error = "'" + exePath + "' holds more than one resource anchor";
    return false;
  }
  std::memset(a + RC_ANCHOR_MAGIC_SIZE, 0, RC_ANCHOR_SIZE - RC_ANCHOR_MAGIC_SIZE);
  return true;
}

// Write bytes to path through a temporary file in the same folder, so that
// path is either the old file or the complete new one; mode is kept.
bool WriteReplacing(const std::string& path, const Bytes& bytes, mode_t mode,
                    std::string* error) {
  std::string temp = path + ".rcbindXXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *error = "cannot create a file beside '" + path + "': " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  *error = "cannot write '" + path + "': " + std::strerror(errno);
  unlink(temp.c_str());
  return false;
}

int Bind(const std::string& description, const std::string& exePath,
         const std::string& outPath) {
  std::string error;
  std::vector<ResourceLine> resources;
  if (!ParseDescription(description, &resources, &error)) {
    Fail(error);
    return 1;
  }
  struct stat st;
  if (stat(exePath.c_str(), &st) != 0) {
    Fail("cannot open '" + exePath + "': " + std::strerror(errno));
    return 1;
  }
  Bytes exe;
  size_t anchor = 0;
  if (!ReadWholeFile(exePath, &exe, &error) ||
      !StripOldBinding(exePath, &exe, &anchor, &error)) {
    Fail(error);
    return 1;
  }
  const uint64_t bindingOffset = exe.size();
  uint64_t bindingSize = 0;
  if (!AppendBinding(resources, description, &exe, &bindingSize, &error)) {
    Fail(error);
    return 1;
  }
  unsigned char* a = exe.data() + anchor;
  RcPut64(a + RC_ANCHOR_OFS_OFFSET, bindingOffset);
  RcPut64(a + RC_ANCHOR_OFS_SIZE, bindingSize);
  RcPut64(a + RC_ANCHOR_OFS_CHECK, RcAnchorCheck(bindingOffset, bindingSize));
  if (!WriteReplacing(outPath, exe, st.st_mode & 07777, &error)) {
    Fail(error);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> operands;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "-o") {
      if (i + 1 >= argc || !out.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      out = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      Fail("unknown option '" + arg + "'");
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return Bind(operands[0], operands[1], out.empty() ? operands[1] : out);
}
