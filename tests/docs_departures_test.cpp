// The README and the man page list the same departures from the original
// program: each list is read from its file, its markup taken away (the
// README's code spans; the man page's font macros, escapes and the level's
// placeholders), the level's names taken out of both (the README names the
// shipped level, the man page is made with the build's), and the two lists
// must hold the same items, word for word, in the same order.
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product/levels.h"

namespace {

const std::string kSource = MENDRO_SOURCE_DIR;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Replace(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

// The placeholder that stands for the level's names in both lists (after the prefix, in a level's name).
const std::string kLevelMark = "<level>";

// Each `before` + digits + `after` in text as before + mark + after: a
// name of some level, whichever.
void MarkLevelNumbers(std::string* text, const std::string& before, const std::string& after,
                      const std::string& mark) {
  for (size_t at = text->find(before); at != std::string::npos; at = text->find(before, at + 1)) {
    size_t end = at + before.size();
    while (end < text->size() && std::isdigit(static_cast<unsigned char>((*text)[end]))) ++end;
    if (end == at + before.size() || text->compare(end, after.size(), after) != 0) continue;
    text->replace(at + before.size(), end - at - before.size(), mark);
  }
}

// The README's names of a level (its name, and the number in the recovery
// batch file's) as the placeholders.
void MarkReadmeLevel(std::string* text) {
  MarkLevelNumbers(text, MENDRO_LEVEL_PREFIX, "", kLevelMark);
  MarkLevelNumbers(text, "MENDRO", ".CMD", kLevelMark);
}

// Runs of blanks and line ends as one space, none at either end.
std::string Words(const std::string& text) {
  std::string words;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank) {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += c;
    }
  }
  if (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The README's items: the bullets after the heading, up to the first line
// that is neither a bullet nor its indented continuation.
std::vector<std::string> ReadmeItems(const std::string& file, const std::string& heading) {
  std::vector<std::string> items;
  const std::string readme = "\n" + file;
  const size_t at = readme.find("\n" + heading + "\n");
  if (at == std::string::npos) return items;
  bool inList = false;
  for (const std::string& line : Lines(readme.substr(at + heading.size() + 2))) {
    if (line.rfind("- ", 0) == 0) {
      items.push_back(line.substr(2));
      inList = true;
    } else if (inList && line.rfind("  ", 0) == 0) {
      items.back() += "\n" + line;
    } else if (inList) {
      break;
    }
  }
  for (std::string& item : items) {
    Replace(&item, "`", "");
    MarkReadmeLevel(&item);
    item = Words(item);
  }
  return items;
}

// The arguments of a font macro's line (".BR "a b" ,"), quoted or not.
std::vector<std::string> MacroArguments(const std::string& rest) {
  std::vector<std::string> args;
  for (size_t i = 0; i < rest.size();) {
    if (rest[i] == ' ') {
      ++i;
    } else if (rest[i] == '"') {
      const size_t end = rest.find('"', i + 1);
      args.push_back(rest.substr(i + 1, end - i - 1));
      i = end == std::string::npos ? rest.size() : end + 1;
    } else {
      const size_t end = rest.find(' ', i);
      args.push_back(rest.substr(i, end - i));
      i = end == std::string::npos ? rest.size() : end;
    }
  }
  return args;
}

// The man page's items: each `.IP \(bu` paragraph of the section, up to
// the next section. A font macro's arguments are joined without a space,
// as the fonts alternate; any other request fails the test.
std::vector<std::string> ManItems(const std::string& file, const std::string& section) {
  std::vector<std::string> items;
  const std::string page = "\n" + file;
  const size_t at = page.find("\n.SH " + section + "\n");
  if (at == std::string::npos) return items;
  for (const std::string& line : Lines(page.substr(at + section.size() + 6))) {
    if (line.rfind(".SH", 0) == 0) break;
    if (line.rfind(".IP \\(bu", 0) == 0) {
      items.emplace_back();
      continue;
    }
    if (items.empty()) continue;  // the section's own lead-in
    std::string text = line;
    if (line.rfind(".B ", 0) == 0 || line.rfind(".BR ", 0) == 0 || line.rfind(".RB ", 0) == 0) {
      text.clear();
      for (const std::string& arg : MacroArguments(line.substr(line.find(' ') + 1))) text += arg;
    } else if (!line.empty() && line[0] == '.') {
      ADD_FAILURE() << "a request the comparison does not know: " << line;
    }
    items.back() += "\n" + text;
  }
  for (std::string& item : items) {
    Replace(&item, "\\-", "-");
    Replace(&item, "\\e", "\\");
    Replace(&item, "\\&", "");
    Replace(&item, "@LEVEL_NAME@", MENDRO_LEVEL_PREFIX + kLevelMark);
    Replace(&item, "@PAYLOAD_LEVEL@", kLevelMark);
    item = Words(item);
  }
  return items;
}

TEST(DocsTest, TheReadmeAndTheManPageListTheSameDepartures) {
  const std::vector<std::string> readme =
      ReadmeItems(ReadText(kSource + "/README.md"), "### Where Mendro differs from the original program");
  const std::vector<std::string> man =
      ManItems(ReadText(kSource + "/tools/man/mendro.1"), "DIFFERENCES FROM THE ORIGINAL PROGRAM");
  ASSERT_FALSE(readme.empty()) << "the README's list is not found";
  ASSERT_FALSE(man.empty()) << "the man page's list is not found";
  for (size_t i = 0; i < readme.size() || i < man.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i + 1));
    EXPECT_EQ(i < readme.size() ? readme[i] : "(none)", i < man.size() ? man[i] : "(none)");
  }
}

// The comparison's own reading of each markup, on a small sample of each:
// a list that says the same in both forms reads as the same items.
TEST(DocsTest, EachMarkupReadsAsItsPlainWords) {
  // The README names a level of its own; the man page is made with the
  // build's. Either reads as the placeholder.
  const std::string readme =
      "### Heading\n\nLead-in.\n\n- One `C:\\X` and `/C\n  /R` (`A.LST`).\n"
      "- Two " MENDRO_LEVEL_PREFIX "7 and `MENDRO7.CMD` (not MENDRO.CMD).\n\nAfter.\n- Not in it.\n";
  const std::string man =
      ".SH HEADING\nLead-in.\n.IP \\(bu 2\nOne\n.B C:\\eX\nand\n.B \"/C /R\"\n.RB ( A.LST ).\n"
      ".IP \\(bu 2\n\\-\\-Two @LEVEL_NAME@ and\n.B MENDRO@PAYLOAD_LEVEL@.CMD\n(not MENDRO.CMD).\n"
      ".SH NEXT\n.IP \\(bu 2\nNot in it.\n";
  const std::string two = MENDRO_LEVEL_PREFIX "<level> and MENDRO<level>.CMD (not MENDRO.CMD).";
  EXPECT_EQ(ReadmeItems(readme, "### Heading"),
            (std::vector<std::string>{"One C:\\X and /C /R (A.LST).", "Two " + two}));
  EXPECT_EQ(ManItems(man, "HEADING"),
            (std::vector<std::string>{"One C:\\X and /C /R (A.LST).", "--Two " + two}));
}

}  // namespace
