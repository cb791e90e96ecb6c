// How the programs' help lists their exit statuses: one paragraph that
// starts "Exit status: ", gives each status as its number and its phrase,
// and is filled to 70 columns. mendro's usage and the tools' help make it
// from their status tables, so that a new status is one row there.
#ifndef MENDRO_PRODUCT_EXIT_STATUS_PARAGRAPH_H_
#define MENDRO_PRODUCT_EXIT_STATUS_PARAGRAPH_H_

#include <string>
#include <vector>

struct ExitStatusRow {
  int status;
  std::string phrase;  // what the status means, as the help says it
};

// The paragraph of rows, in their order: "Exit status: 0 PHRASE" and then
// separator, a blank and the next status; a full stop after the last. The
// words are filled greedily into lines of at most 70 columns, each line
// ending in '\n'; a status number stays on the line of its phrase's first
// word, so that no line ends in a bare number.
inline std::string ExitStatusParagraph(const std::vector<ExitStatusRow>& rows,
                                       const char* separator) {
  constexpr size_t kColumns = 70;
  std::vector<std::string> words = {"Exit", "status:"};
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string item = std::to_string(rows[i].status) + " " + rows[i].phrase +
                       (i + 1 < rows.size() ? separator : ".");
    // The number and the first word are one word of the fill.
    size_t start = 0, blank = item.find(' ', item.find(' ') + 1);
    for (; blank != std::string::npos; blank = item.find(' ', start)) {
      words.push_back(item.substr(start, blank - start));
      start = blank + 1;
    }
    words.push_back(item.substr(start));
  }
  std::string paragraph, line;
  for (const std::string& word : words) {
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= kColumns) {
      line += " " + word;
    } else {
      paragraph += line + "\n";
      line = word;
    }
  }
  return paragraph + line + "\n";
}

#endif  // MENDRO_PRODUCT_EXIT_STATUS_PARAGRAPH_H_
