// The run's and the phases' own texts as a user sees them, written once for
// every test that expects them, and the ways a console transcript differs
// from its log, for tests that compare both whole. The level's names come
// from product/levels.h, so a new level changes no test.
//
// The texts without the banner are header only: the phases' and the
// console's tests use them without linking the end-to-end helpers.
#ifndef MENDRO_TESTS_PRODUCT_MESSAGES_H_
#define MENDRO_TESTS_PRODUCT_MESSAGES_H_

#include <string>

#include "product/levels.h"

// The backup directory's name is MENDRO_LEVEL_NAME; the recovery batch
// file's, in the installation directory, is this ("MENDRO2.CMD").
#define RECOVERY_BATCH_NAME "MENDRO" MENDRO_PAYLOAD_LEVEL ".CMD"

// The log header of a run, timestamp masked as MaskTimestamps does.
inline std::string LogHeader() {
  return std::string("\nMendro ") + LEVEL_NAME + " processing started at <time>\n\n";
}

// The phases' headings, and a row's result when the payload holds no patch
// for it. Macros, so that they join the literals they begin or end.
#define EXPORT_HEADING "Exporting file patches....\n"
#define CHECK_HEADING "Checking file versions....\n"
#define PATCH_HEADING "Patching files....\n"
#define NO_PATCH_NECESSARY "no patch necessary\n"
// The run's answer to a declined confirmation.
#define ABORTED_TEXT "Aborted.  No Lumenar files updated.\n"

// The closing line of a run stopped by a backup that failed: the installed
// file's OS/2 path.
inline std::string BackupStopText(const std::string& installedFile) {
  return "\nCould not back up file " + installedFile +
         ".  No Lumenar files were changed by this run.\n";
}

// The block that ends a phase on a row whose patch the engine refused:
// the engine's code and text, and the patch file in the work directory.
inline std::string PatchErrorBlock(int code, const std::string& patchFile,
                                   const std::string& text) {
  return "\nFatal Error.  Patch file error information:\n"
         "\tError code: " + std::to_string(code) + "\n"
         "\tFile: " + patchFile + "\n"
         "\tError text: " + text + "\n\n";
}

// The text as a text file of the program stores it: every "\n" as CR LF.
inline std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The banner, web address included.
std::string BannerText();
// The display of the installation directory.
std::string DisplayText(const std::string& installDir);
// The messages after every phase succeeded.
std::string SuccessText(const std::string& backupDir);
// The messages after the new files could not be put in place.
std::string WarningText(const std::string& installDir, const std::string& backupDir);

// A log with the timestamps of its headers replaced by "<time>".
std::string MaskTimestamps(const std::string& log);
// A console transcript without its progress dots, as the log has it.
std::string WithoutDots(const std::string& console);

#endif  // MENDRO_TESTS_PRODUCT_MESSAGES_H_
