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

// The log header of an undo (/R), masked the same way.
inline std::string UndoLogHeader() {
  return std::string("\nMendro ") + LEVEL_NAME + " undo started at <time>\n\n";
}

// The phases' headings, and a row's result when the payload holds no patch
// for it. Macros, so that they join the literals they begin or end.
#define EXPORT_HEADING "Exporting file patches....\n"
#define CHECK_HEADING "Checking file versions....\n"
#define PATCH_HEADING "Patching files....\n"
#define NO_PATCH_NECESSARY "no patch necessary\n"
// The run's answer to a declined confirmation.
#define ABORTED_TEXT "Aborted.  No Lumenar files updated.\n"
// The confirmation prompt.
#define PROMPT_TEXT "\nOK to apply this fix? [yN]  "
// Finding the installation: the note when LUMNCORE could not be loaded,
// the path prompt, and the answer when no installation was found.
#define NOTE_NOT_LOADED_TEXT "\nNote: path for LUMNCORE.DLL not found by loading DLL.\n\n"
#define ASK_PATH_TEXT "Enter path to Lumenar installation: "
#define NOT_FOUND_TEXT "Error.  Could not find Lumenar installation directory.\n"
// The run's answer when the drive has too little room.
#define NO_SPACE_TEXT                                                      \
  "Error.  There is not enough disk space available on the drive where\n" \
  "Lumenar is installed to apply this mendro.\n"
// What follows a refusal that came before any file was replaced.
// Said by a run that finds the installation at the level already.
#define AT_LEVEL_TEXT "Lumenar is already at level " MENDRO_LEVEL_NAME ".  No Lumenar files updated.\n"
#define NOTHING_CHANGED_TEXT "No Lumenar files were changed.\n"
// What follows a failure that a full disk caused.
#define DISK_FULL_TEXT                                                              \
  "\nThe disk is full.  Make more room on the drive where Lumenar is installed\n" \
  "and run this mendro again: it finishes the update.\n"
// How the installation phases name the file they could not put in place
// (the path and ".\n" follow).
#define COPY_OR_REPLACE_FAILED "\nFatal Error.  Could not copy or replace file "
// What follows a failure when the update is left unfinished (its marker
// in place): running mendro again finishes it.
#define RUN_AGAIN_TEXT "The update is not finished.  Running this mendro again finishes it.\n"
// The closing line of a run that an interrupt stopped before any file was
// replaced.
#define INTERRUPTED_TEXT "\nInterrupted.  No Lumenar files were changed.\n"
// The same when an earlier run had replaced files (RUN_AGAIN_TEXT follows).
#define INTERRUPTED_BY_THIS_RUN_TEXT "\nInterrupted.  No Lumenar files were changed by this run.\n"

// The closing lines of a run that an interrupt stopped after it had put
// `placed` of the update's `total` files in place.
inline std::string InterruptedAfterText(int placed, int total) {
  return "\nInterrupted after " + std::to_string(placed) + " of the " + std::to_string(total) +
         " files of this update were put in place.\n" RUN_AGAIN_TEXT;
}

// How a file or folder that could not be made sure of on disk, before any
// file is replaced or once all are, is named.
inline std::string NotOnDiskText(const std::string& path) {
  return "\nFatal Error.  Could not write " + path + " to disk.\n";
}

// What follows a row's "difference error occurred" when the installed
// file is not the revision its patch was made from.
inline std::string WrongRevisionBlock(const std::string& name) {
  return "\a\n\nAn unrecoverable error occurred.\n\n"
         "The file '" + name + "' is not the proper revision.\n"
         "The proper version of Lumenar is not installed to apply this mendro.\n\n"
         "If you have previously applied any private fixes for Lumenar,\n"
         "you must restore the previous versions of files before proceeding.\n\n";
}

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

// The undo's (/R) own texts: the display of the installation directory,
// the prompt, the answer to a declined prompt, the closing messages of an
// undo done, refused, cut short, or with nothing to do.
#define UNDO_DISPLAY_TEXT(installDir) \
  "This mendro will restore Lumenar files in the following directory:\n\t [ " installDir " ]\n"
#define UNDO_PROMPT_TEXT "\nOK to undo this fix? [yN]  "
#define UNDO_ABORTED_TEXT "Aborted.  No Lumenar files restored.\n"
#define UNDONE_TEXT                                                            \
  "\nThe update of Lumenar to " MENDRO_LEVEL_NAME " was successfully undone.\n" \
  "Lumenar is now at the revision it had before " MENDRO_LEVEL_NAME ".\n"       \
  "You must reboot your computer to cause changes to take effect.\n\n"
#define UNDO_REFUSED_TEXT \
  "\nThe update to " MENDRO_LEVEL_NAME " cannot be undone.  No Lumenar files were changed.\n"
#define UNDO_UNFINISHED_TEXT                                     \
  "\nThe undo of " MENDRO_LEVEL_NAME " is not finished.  Run this mendro with /R " \
  "again to finish it.\n"
#define UNDO_INTERRUPTED_TEXT                                                      \
  "\nInterrupted.  The undo of " MENDRO_LEVEL_NAME " is not finished.  Run this " \
  "mendro with /R again to finish it.\n"
// The undo's refusal for want of room, and what follows a replacement that
// a full disk stopped.
#define UNDO_NO_SPACE_TEXT                                                 \
  "Error.  There is not enough disk space available on the drive where\n" \
  "Lumenar is installed to undo this fix.\n"
#define UNDO_DISK_FULL_TEXT                                                         \
  "\nThe disk is full.  Make more room on the drive where Lumenar is installed\n" \
  "and run this mendro with /R again: it finishes the undo.\n"
#define NOTHING_TO_UNDO_TEXT "Lumenar is not at level " MENDRO_LEVEL_NAME ".  Nothing to undo.\n"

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
