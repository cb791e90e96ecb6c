/*
 * Composes the longer expected texts from the program's message table, and evens out timestamps
 * and progress dots so that transcripts and logs can be compared whole.
 */
#include "tests/product/messages.h"

#include <regex>

std::string BannerText() {
  return Text(MSG_BANNER, PAYLOAD_LEVEL, PAYLOAD_LEVEL, MENDRO_WEB_ADDRESS);
}

std::string DisplayText(const std::string& installDir) {
  return Text(MSG_UPDATE_DISPLAY, installDir.c_str());
}

std::string UndoDisplayText(const std::string& installDir) {
  return Text(MSG_UNDO_DISPLAY, installDir.c_str());
}

std::string SuccessText(const std::string& backupDir) {
  return MSG_BLANK_LINE MSG_SUCCESS + Text(MSG_BACKUP_PLACED, backupDir.c_str());
}

std::string WarningText(const std::string& installDir, const std::string& backupDir) {
  const char* install = installDir.c_str();
  const char* backup = backupDir.c_str();
  // The arguments must follow the order of the placeholders in MSG_RECOVERY_WARNING, which is why
  // the directories repeat.
  return MSG_BLANK_LINE MSG_WARNING MSG_BLANK_LINE +
         Text(MSG_RECOVERY_WARNING, backup, install, backup, install, PAYLOAD_LEVEL, install);
}

std::string MaskTimestamps(const std::string& log) {
  static const std::regex stamp(
      "(processing|undo) (started|ended) at \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d\\d");
  return std::regex_replace(log, stamp, "$1 $2 at <time>");
}

// Five or more dots before a letter shrink to four: "......done" becomes "....done". Dots before a
// space or a line end stay.
std::string WithoutDots(const std::string& console) {
  // Dots stand between a row's four dots and its result word.
  static const std::regex dots("\\.\\.\\.\\.\\.+(?=[A-Za-z])");
  return std::regex_replace(console, dots, "....");
}
