/*
 * Builds the longer messages that tests expect word for word, and evens out the two things that
 * keep transcripts from being compared whole: timestamps in a log and progress dots on the
 * console. The builders depend only on their arguments and the level's constants, and the two
 * filters return a changed copy.
 */
#include "tests/product/messages.h"

#include <regex>

std::string BannerText() {
  // The text starts as a std::string so that each + appends; two bare literals cannot be added.
  return std::string("\n"
                     "MENDRO: Lumenar Update Utility\n"
                     "        Upgrade to Mendro level ") +
         PAYLOAD_LEVEL + " (v1.5." + PAYLOAD_LEVEL + ")\n"
         "This Mendro uses embedded Tovix patch technology.\n"
         "Visit the Quorvant Systems web site (" MENDRO_WEB_ADDRESS ") for more\n"
         "information about Tovix patch technology.\n"
         "\n";
}

std::string DisplayText(const std::string& installDir) {
  return "This mendro will update Lumenar files in the following directory:\n"
         "\t [ " + installDir + " ]\n";
}

std::string SuccessText(const std::string& backupDir) {
  return std::string("\nFiles for Lumenar ") + LEVEL_NAME +
         " were successfully updated.\n"
         "You must reboot your computer to cause changes to take effect.\n\n"
         "A copy of the files updated by this mendro has been placed in the "
         "directory:\n\t[ " + backupDir + " ]\n\n";
}

// The directories are put in as given, so callers pass OS/2 paths without a closing backslash: the
// text adds its own before PATCHED.
std::string WarningText(const std::string& installDir, const std::string& backupDir) {
  return "\nWarning!\n\n"
         "The updated files contained in this mendro were not successfully "
         "installed to\nyour system.\n\nTo update your system, it is necessary "
         "to copy the DLL files contained in the\nfollowing directory to your "
         "installation directory.\n\n\tCOPY " + backupDir + "\\PATCHED\\*.DLL to " +
         installDir + "\n\tCOPY " + backupDir + "\\PATCHED\\*.EXE to " +
         installDir + "\n\nIn order to copy these files, you must restart your "
         "computer using OS/2\nsupport floppy disks, or use the OS/2 Warp \"boot "
         "to command line\" processing\nusing Alt+F1 during bootup.\n\nAn OS/2 "
         "batch file called '" RECOVERY_BATCH_NAME "' has been placed in the\ndirectory '" +
         installDir + "' to help process these files.\n\nThis error should be "
         "reported to Quorvant Systems Technical Support staff.\n";
}

std::string MaskTimestamps(const std::string& log) {
  // Compiled once, as building a regex is slow. The group keeps the word "processing" or "undo",
  // which $1 puts back. A stamp of any other shape stays in the text, so a comparison would show
  // it.
  static const std::regex stamp(
      "(processing|undo) started at \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d\\d");
  return std::regex_replace(log, stamp, "$1 started at <time>");
}

std::string WithoutDots(const std::string& console) {
  // Dots stand between a row's four dots and its result word.
  static const std::regex dots("\\.\\.\\.\\.\\.+(?=[A-Za-z])");
  return std::regex_replace(console, dots, "....");
}
