// Parsing of resource descriptions.
#include "tools/rc_description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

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

// keyword is in upper case; the description may use any case.
bool IsKeyword(const std::string& word, const std::string& keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != keyword[i])
      return false;
  return true;
}

// Load and memory options of the resource compiler. They say how OS/2
// loads a resource's segment and mean nothing on the host: accepted and
// ignored.
bool IsSegmentOption(const std::string& word) {
  for (const char* option :
       {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE", "DISCARDABLE", "SEGALIGN"})
    if (IsKeyword(word, option)) return true;
  return false;
}

// Where a file named in the description is: the first of the folders that
// holds it, or the first folder when none does.
std::string Locate(const std::string& file, const std::vector<std::string>& folders) {
  if (file[0] == '/') return file;
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + file;
    if (access(candidate.c_str(), F_OK) == 0) return candidate;
  }
  return folders.front() + "/" + file;
}

// Parse the words of one line: RESOURCE type id [options] file.
bool ParseResourceWords(std::vector<std::string> words,
                        const std::vector<std::string>& folders,
                        ResourceLine* r) {
  while (words.size() > 4 && IsSegmentOption(words[3]))
    words.erase(words.begin() + 3);
  if (words.size() != 4 || !IsKeyword(words[0], "RESOURCE") ||
      !ParseNumber(words[1], &r->type) || !ParseNumber(words[2], &r->id) ||
      words[3].empty())
    return false;
  r->file = words[3];
  std::string file = words[3];
  for (char& c : file)
    if (c == '\\') c = '/';  // OS/2 separators in a description
  r->path = Locate(file, folders);
  return true;
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::vector<unsigned char>* bytes,
                     std::string* error) {
  // Not blocking on the open: a FIFO is refused, not waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "'" + path + "' is not a regular file";
    close(fd);
    return false;
  }
  bytes->clear();
  bytes->reserve(static_cast<size_t>(st.st_size));
  unsigned char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = "cannot read '" + path + "': " + std::strerror(errno);
      close(fd);
      return false;
    }
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  close(fd);
  return true;
}

bool ParseDescription(const std::string& path,
                      const std::vector<std::string>& searchDirs,
                      std::vector<ResourceLine>* resources, std::string* error) {
  std::vector<unsigned char> raw;
  if (!ReadRegularFile(path, &raw, error)) return false;
  // A binary file (an executable given first) is named, never echoed.
  for (unsigned char c : raw) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
      *error = "'" + path + "' is not a text description: it holds binary "
               "bytes (the description comes before EXE)";
      return false;
    }
  }
  const std::string text(raw.begin(), raw.end());
  std::vector<std::string> folders = {FolderOf(path)};
  folders.insert(folders.end(), searchDirs.begin(), searchDirs.end());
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
    if (!ParseResourceWords(words, folders, &r)) {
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
    r.line = lineNumber;
    resources->push_back(r);
  }
  if (inComment) {
    *error = path + ":" + std::to_string(commentLine) + ": unterminated comment";
    return false;
  }
  return true;
}
