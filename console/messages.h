// Every text that mendro prints on the console, in its log and, for the
// fixed parts of a reason, on standard error: the product's interface, each
// written here once and printed by name. The tests build what they expect
// from these names, and whole transcripts of typical runs kept as literal
// text (tests/golden/) show any change to them: rewording a text is an edit
// here, in those transcripts, and in the README and the man page where they
// quote it. A text is kept whole where it is printed whole, so that a line
// read in a log is found here as it stands.
//
// Macros, not constants: the compiler checks a LogPrintf or printf format
// against its arguments only when the format is a string literal, and a
// macro also joins the literals beside it. A reason built around a run-time
// string is a macro of the std::string it makes. The level's name
// (product/levels.h) is joined in where a text names it, except in the log
// header and the version line, which take it as an argument.
#ifndef MENDRO_CONSOLE_MESSAGES_H_
#define MENDRO_CONSOLE_MESSAGES_H_

#include "product/levels.h"

// ---- The log ---------------------------------------------------------------

// What opens a run's section of the log: the level name and the time.
#define MSG_LOG_HEADER "\nMendro %s processing started at %s\n\n"
#define MSG_UNDO_LOG_HEADER "\nMendro %s undo started at %s\n\n"
// What closes a run's section of the log: the level name, the time and
// the run's exit status.
#define MSG_LOG_END "Mendro %s processing ended at %s with exit status %d.\n"
#define MSG_UNDO_LOG_END "Mendro %s undo ended at %s with exit status %d.\n"
// The time in those lines: day, month, year, hours, minutes, seconds and
// hundredths.
#define MSG_LOG_TIME "%02ld-%02ld-%02ld %02ld:%02ld:%02ld:%02ld"
// The console's progress during a rebuild: a dot every so many blocks.
#define MSG_PROGRESS_DOT "."

// ---- Start of every run ----------------------------------------------------

// The banner: the payload level twice, then the web address.
#define MSG_BANNER                                                   \
  "\n"                                                               \
  "MENDRO: Lumenar Update Utility\n"                                 \
  "        Upgrade to Mendro level %s (v1.5.%s)\n"                   \
  "This Mendro uses embedded Tovix patch technology.\n"              \
  "Visit the Quorvant Systems web site (%s) for more\n"              \
  "information about Tovix patch technology.\n"                      \
  "\n"
// --version: the program's version, the payload level twice, the level name.
#define MSG_VERSION "mendro %s: Lumenar update level %s (v1.5.%s), %s\n"
// The usage (/?, and after an argument not understood): the switches, with
// the level name; the exit statuses follow, made from update/exit_status.h.
#define MSG_USAGE                                                             \
  "usage: mendro [/U] [/C] [/R] [/?] [--version]\n"                           \
  "  (none)   update Lumenar to %s, asking first\n"                           \
  "  /U       update without asking\n"                                        \
  "  /C       check only: what the update would do; writes nothing\n"        \
  "  /R       undo the update from its backup copies, asking first\n"        \
  "  /C /R    check only: what the undo would do; writes nothing\n"          \
  "  /?, -h, --help   this text;  --version   version and level\n"

// Finding the installation: the note when LUMNCORE cannot be loaded, the
// question for the path and the line end after the typed answer.
#define MSG_NOTE_NOT_LOADED "\nNote: path for LUMNCORE.DLL not found by loading DLL.\n\n"
#define MSG_ASK_PATH "Enter path to Lumenar installation: "
#define MSG_AFTER_PATH "\n"
#define MSG_INSTALL_NOT_FOUND "Error.  Could not find Lumenar installation directory.\n"
// The free-space query failed: its result code and the drive's number.
#define MSG_FS_INFO_ERROR "Error.  DosQueryFSInfo() returned error %ld for drive %ld\n"
// Too little room to begin the update, or the undo.
#define MSG_NO_ROOM_FOR_UPDATE "Error.  There is not enough disk space available on the drive where\nLumenar is installed to apply this mendro.\n"
// What keeps the update from beginning, found before it creates anything,
// as check mode tells it too: an installed file that cannot be read (its
// path), a directory it writes in that cannot be written (its path).
#define MSG_CANNOT_READ_INSTALLED \
  "\nError.  The file %s cannot be read, so its revision cannot be told.\n"
#define MSG_CANNOT_WRITE_IN "\nError.  Files cannot be written in %s.\n"
#define MSG_NO_ROOM_FOR_UNDO "Error.  There is not enough disk space available on the drive where\nLumenar is installed to undo this fix.\n"

// The installation directory shown before the question or the check.
#define MSG_UPDATE_DISPLAY \
  "This mendro will update Lumenar files in the following directory:\n\t [ %s ]\n"
#define MSG_CHECK_DISPLAY \
  "This mendro would update Lumenar files in the following directory:\n\t [ %s ]\n"
#define MSG_UNDO_CHECK_DISPLAY \
  "This mendro would restore Lumenar files in the following directory:\n\t [ %s ]\n"
#define MSG_UNDO_DISPLAY \
  "This mendro will restore Lumenar files in the following directory:\n\t [ %s ]\n"
// The confirmation's prompts, and the lines after a key.
#define MSG_APPLY_PROMPT "\nOK to apply this fix? [yN]  "
#define MSG_UNDO_PROMPT "\nOK to undo this fix? [yN]  "
#define MSG_AFTER_ANSWER "\n\n"
#define MSG_ABORTED "Aborted.  No Lumenar files updated.\n"
#define MSG_UNDO_ABORTED "Aborted.  No Lumenar files restored.\n"

// ---- Rows ------------------------------------------------------------------

// A row's result, after its file's name and four dots.
#define MSG_OK "OK\n"
#define MSG_REPLACED "Replaced\n"
#define MSG_NOT_FOUND "not found\n"
#define MSG_READ_ERROR "read error occurred\n"
#define MSG_DIFFERENCE_ERROR "difference error occurred\n"
#define MSG_PATCH_ERROR "patch error occurred\n"
#define MSG_IO_ERROR "I/O error occurred\n"

// A row the payload holds no patch for: its result. Each phase that prints
// it whole on its row's line joins it to its row (the *_NO_PATCH texts).
#define MSG_NO_PATCH_NECESSARY "no patch necessary\n"

// ---- The payload's verdict -------------------------------------------------

// Before a run goes ahead, the payload is judged whole
// (product/payload_verdict.h): a payload it refuses gets one line per
// refusal, the verdict's own sentence (which names the resource's id and
// file), and then the advice. Nothing has been created or changed.
#define MSG_MENDRO_DAMAGED "\nThis copy of mendro is damaged: %s.\n"
#define MSG_MENDRO_DAMAGED_ADVICE \
  "Use a sound copy of this mendro: this one cannot update Lumenar.\n"

// The backup or the work directory cannot be created: its path.
#define MSG_CANNOT_CREATE_DIRECTORY "\nFatal Error.  Could not create directory %s.\n"

// ---- Exporting the patches -------------------------------------------------

#define MSG_EXPORT_HEADING "Exporting file patches....\n"
#define MSG_EXPORTING_ROW "\tExporting patch for file %s...."
// A resource of the payload that cannot be used: its id, and for a managed
// file the id and the file's name.
#define MSG_RESOURCE_NOT_LOADED "\nFatal error.  Can't get resource %ld for export.\n"
#define MSG_PAYLOAD_DAMAGED "This copy of mendro is damaged: resource %ld is that of %s.\n"
// A patch of the payload whose header is not that of a TVX 1.50 patch:
// the row's file and the resource id.
#define MSG_PAYLOAD_NOT_TVX \
  "This copy of mendro is damaged: the patch of %s (resource %ld) is not a TVX 1.50 patch.\n"
#define MSG_CANNOT_OPEN "\nFatal error.  Can't open '%s' for writing.\n"
#define MSG_CANNOT_WRITE "\nFatal error.  Can't write '%s'.\n"

// ---- Checking the installed revisions --------------------------------------

#define MSG_CHECK_HEADING "Checking file versions....\n"
#define MSG_CHECKING_ROW "\tChecking %s...."
#define MSG_CHECKING_NO_PATCH MSG_CHECKING_ROW MSG_NO_PATCH_NECESSARY
#define MSG_FILE_NOT_PROCESSED "file not processed\n"
// A patch whose header cannot be read: result code, patch file, engine text.
#define MSG_READ_HEAD_ERROR "\nError, TVX_ReadHead() %d, %s, error '%s'\n"
// After "difference error occurred": the installed file is not the revision
// its patch was made from (the file's name).
#define MSG_WRONG_REVISION_ALERT "\a\n\nAn unrecoverable error occurred.\n\n"
#define MSG_WRONG_REVISION "The file '%s' is not the proper revision.\n"
#define MSG_WRONG_REVISION_ADVICE                                         \
  "The proper version of Lumenar is not installed to apply this mendro.\n\n"
#define MSG_PRIVATE_FIXES_ADVICE "If you have previously applied any private fixes for Lumenar,\nyou must restore the previous versions of files before proceeding.\n\n"
// A patch of the payload that does not fit its row: the row's file, its
// resource id, the patch file, then the names the patch records, or the
// NEW checksum 0 that no file has.
#define MSG_WRONG_PATCH "wrong patch\n"
#define MSG_PATCH_FOR_OTHER_FILE \
  "\nFatal error.  The patch of %s (resource %ld, %s) is made from '%s' for '%s'.\n"
#define MSG_PATCH_WITHOUT_NEW_CRC                                       \
  "\nFatal error.  The patch of %s (resource %ld, %s) records NEW checksum " \
  "00000000, which no installable file has.\n"
#define MSG_WRONG_PAYLOAD "This mendro was built with a wrong payload.\n\n"

// ---- Backing up ------------------------------------------------------------

#define MSG_BACKUP_HEADING "Backing up current files....\n"
#define MSG_BACKING_UP_ROW "\tBacking up %s...."
#define MSG_BACKUP_FAILED "failed\n"
// The closing line of a run that a backup stopped: the installed file.
#define MSG_BACKUP_STOP "\nCould not back up file %s.  No Lumenar files were changed by this run.\n"

// ---- Patching --------------------------------------------------------------

#define MSG_PATCH_HEADING "Patching files....\n"
#define MSG_PATCHING_ROW "\tPatching %s...."
#define MSG_PATCHING_NO_PATCH MSG_PATCHING_ROW MSG_NO_PATCH_NECESSARY
#define MSG_ALREADY_APPLIED "fix already applied!\n"
// The recovery batch file left by an earlier run cannot be removed.
#define MSG_CANNOT_REMOVE "\nFatal Error.  Could not remove file %s.\n"
// The blocks that end a phase on a patch the engine refused, after the
// row's result: the engine's code, the patch file and the engine's text.
#define MSG_PATCH_ERROR_BLOCK "\nFatal Error.  Patch file error information:\n\tError code: %d\n\tFile: %s\n\tError text: %s\n\n"
#define MSG_READ_PATCH_ERROR_BLOCK "\nFatal Error.  Read patch error information:\n\tError code: %d\n\tFile: %s\n\tError text: %s\n\n"

// ---- Putting the new files in place ----------------------------------------

#define MSG_UPDATE_HEADING "Updating files....\n"
#define MSG_UPDATING_ROW "\tUpdating %s...."
#define MSG_UPDATING_NO_PATCH MSG_UPDATING_ROW MSG_NO_PATCH_NECESSARY
#define MSG_UPDATING_SCRIPT_ROW "\tUpdating file [%s]...."
// A file that neither copy nor replacement put in place: the result code,
// then the installed file's path.
#define MSG_REPLACE_ERROR "replace error (%ld) occurred\n"
#define MSG_CANNOT_REPLACE "\nFatal Error.  Could not copy or replace file %s.\n"
// A file or directory that could not be made sure of on disk.
#define MSG_NOT_ON_DISK "\nFatal Error.  Could not write %s to disk.\n"
// A script that could not be exported (its name, the backup directory),
// found, or put in place (its name).
#define MSG_CANNOT_EXPORT_SCRIPT "Fatal Error.  Could not export file %s to directory %s.\n"
#define MSG_SCRIPT_NOT_EXPORTED "Fatal Error.  Could not find file %s in directory %s.\n"
#define MSG_CANNOT_REPLACE_SCRIPT "Error.  Could not find copy or replace file %s.\n"
// A disk that filled, ending on how the run is finished (one of the two
// below).
#define MSG_DISK_FULL                                                               \
  "\nThe disk is full.  Make more room on the drive where Lumenar is installed\n" \
  "and %s\n"
#define MSG_RERUN_UPDATE "run this mendro again: it finishes the update."
#define MSG_RERUN_UNDO "run this mendro with /R again: it finishes the undo."

// ---- How an update ends ----------------------------------------------------

#define MSG_BLANK_LINE "\n"
// Every phase succeeded, and where the backup copies are.
#define MSG_SUCCESS                                                      \
  "Files for Lumenar " MENDRO_LEVEL_NAME " were successfully updated.\n" \
  "You must reboot your computer to cause changes to take effect.\n\n"
#define MSG_BACKUP_PLACED \
  "A copy of the files updated by this mendro has been placed in the directory:\n\t[ %s ]\n\n"
// New files stand beside old ones: the heading, then the way out (backup
// directory, installation directory, twice each; the payload level; the
// installation directory).
#define MSG_WARNING "Warning!\n"
#define MSG_RECOVERY_WARNING                                                            \
  "The updated files contained in this mendro were not successfully installed to\n"   \
  "your system.\n\n"                                                                  \
  "To update your system, it is necessary to copy the DLL files contained in the\n"   \
  "following directory to your installation directory.\n\n"                           \
  "\tCOPY %s\\PATCHED\\*.DLL to %s\n"                                                 \
  "\tCOPY %s\\PATCHED\\*.EXE to %s\n\n"                                               \
  "In order to copy these files, you must restart your computer using OS/2\n"         \
  "support floppy disks, or use the OS/2 Warp \"boot to command line\" processing\n"  \
  "using Alt+F1 during bootup.\n\n"                                                   \
  "An OS/2 batch file called 'MENDRO%s.CMD' has been placed in the\n"                 \
  "directory '%s' to help process these files.\n\n"                                   \
  "This error should be reported to Quorvant Systems Technical Support staff.\n"
// Stopped before any file was replaced.
#define MSG_NOTHING_CHANGED "No Lumenar files were changed.\n"
// Stopped with the update's marker in place.
#define MSG_RUN_AGAIN "The update is not finished.  Running this mendro again finishes it.\n"
#define MSG_INTERRUPTED "\nInterrupted.  No Lumenar files were changed.\n"
#define MSG_INTERRUPTED_BY_THIS_RUN "\nInterrupted.  No Lumenar files were changed by this run.\n"
// The files this run put in place, and all that the update puts in place.
#define MSG_INTERRUPTED_AFTER \
  "\nInterrupted after %d of the %d files of this update were put in place.\n"
#define MSG_AT_LEVEL \
  "Lumenar is already at level " MENDRO_LEVEL_NAME ".  No Lumenar files updated.\n"
// A product file the update passed by because it is not installed: after
// the success lines, and after MSG_AT_LEVEL (the file's name).
#define MSG_NOT_INSTALLED "The file %s is not installed, so it was not updated.\n"
#define MSG_UNDO_UNFINISHED_REFUSES                                                \
  "An undo of the update to " MENDRO_LEVEL_NAME " was begun and has not finished.\n" \
  "Run this mendro with /R to finish it.  No Lumenar files updated.\n"

// ---- Check mode ------------------------------------------------------------

#define MSG_CHECK_MODE_HEADING "Checking file versions (nothing is changed)....\n"
// A row: the file's name, then its state (an unknown one with its CRC-32).
#define MSG_CHECK_MODE_ROW "\t%s...."
#define MSG_INSTALLED_REVISION "installed revision\n"
// A file of a later earlier level's revision, by the level's number (the
// installed revision, level 1, keeps the line above).
#define MSG_AT_EARLIER_LEVEL "level %d\n"
#define MSG_ALREADY_NEW "already new\n"
#define MSG_MISSING "missing\n"
#define MSG_UNKNOWN_REVISION "unknown revision (CRC %08lX)\n"
// A file that cannot be read or is not a regular file, in the words of
// the update's refusal for it (MSG_CANNOT_READ_INSTALLED); the system's
// reason follows on standard error.
#define MSG_CANNOT_BE_READ "cannot be read\n"
#define MSG_DAMAGED_IN_MENDRO "damaged in this mendro\n"
#define MSG_UPDATE_UNFINISHED_NOTE "\tAn update begun earlier is unfinished.\n"
#define MSG_UNDO_UNFINISHED_NOTE "\tAn undo begun earlier is unfinished.\n"
#define MSG_OTHER_RUN_NOTE "\tAnother mendro run is working on %s now.\n"
#define MSG_WRITE_ACCESS_HEADING "Checking write access....\n"
#define MSG_NOT_WRITABLE "not writable\n"
#define MSG_WOULD_APPLY "The update would apply.  No Lumenar files updated.\n"
#define MSG_WOULD_NOT_APPLY "The update would not apply.  No Lumenar files updated.\n"

// ---- The undo (/R) ---------------------------------------------------------

#define MSG_CHECK_BACKUPS_HEADING "Checking backup copies....\n"
#define MSG_BACKUP_MISSING "backup copy not found\n"
#define MSG_NO_BACKUP "no backup copy\n"
// The file's name; a backup copy's path in the three after it.
#define MSG_NEITHER_REVISION                                               \
  "\nError.  The file '%s' is neither the revision this mendro installed\n" \
  "nor the one it replaced.\n"
#define MSG_BACKUP_UNREADABLE "\nError.  The backup copy %s cannot be read.\n"
// The backup's record (BACKUP.LST), there but not readable: its path.
#define MSG_BACKUP_RECORD_UNREADABLE \
  "\nError.  The record of the backup copies %s cannot be read.\n"
#define MSG_BACKUP_GONE "\nError.  The backup copy %s is missing.\n"
#define MSG_BACKUP_NOT_ORIGINAL "\nError.  The backup copy %s is not the revision the update replaced.\n"
#define MSG_RESTORE_HEADING "Restoring files....\n"
#define MSG_RESTORING_ROW "\tRestoring %s...."
#define MSG_RESTORING_NO_PATCH MSG_RESTORING_ROW MSG_NO_PATCH_NECESSARY
#define MSG_RESTORING_SCRIPT_ROW "\tRestoring file [%s]...."
#define MSG_ALREADY_ORIGINAL "already original\n"
#define MSG_LEFT_AS_IT_IS "no backup copy, left as it is\n"
// A file the backup's record has as not installed before the update; a
// script the update added, removed, or one that cannot be.
#define MSG_NOT_INSTALLED_BEFORE "not installed before the update\n"
#define MSG_REMOVED_ADDED "removed: not installed before the update\n"
#define MSG_NOT_REMOVED "not removed\n"
// A directory that the undo writes in, and cannot.
#define MSG_DIRECTORY_NOT_WRITABLE "\nError.  The directory %s cannot be written.\n"
// A file the undo could not make sure of on disk, or its marker it could
// not delete.
#define MSG_FILE_NOT_ON_DISK "\nFatal Error.  Could not write file %s to disk.\n"
#define MSG_CANNOT_DELETE "\nFatal Error.  Could not delete file %s.\n"
// How an undo ends.
#define MSG_UNDONE                                                             \
  "The update of Lumenar to " MENDRO_LEVEL_NAME " was successfully undone.\n" \
  "Lumenar is now at the revision it had before " MENDRO_LEVEL_NAME ".\n"     \
  "You must reboot your computer to cause changes to take effect.\n\n"
#define MSG_UNDO_REFUSED \
  "\nThe update to " MENDRO_LEVEL_NAME " cannot be undone.  No Lumenar files were changed.\n"
// After MSG_INTERRUPTED_PREFIX when an interrupt stopped it, else after "".
#define MSG_UNDO_UNFINISHED                                                        \
  "\n%sThe undo of " MENDRO_LEVEL_NAME " is not finished.  Run this mendro with /R " \
  "again to finish it.\n"
#define MSG_INTERRUPTED_PREFIX "Interrupted.  "
// The undo's check (/C /R): its verdict, and the note when another run
// holds the installation, which the undo would wait for.
#define MSG_UNDO_WOULD_APPLY "\nThe undo would apply.  No Lumenar files restored.\n"
#define MSG_UNDO_WOULD_NOT_APPLY "\nThe undo would not apply.  No Lumenar files restored.\n"
#define MSG_UNDO_WOULD_WAIT                                                      \
  "\tAnother mendro run holds this installation: the undo would wait for it to\n" \
  "\tend, then find what that run leaves; this check tells what is there now.\n"
#define MSG_NOTHING_TO_UNDO "Lumenar is not at level " MENDRO_LEVEL_NAME ".  Nothing to undo.\n"

// ---- Reasons on standard error ---------------------------------------------

// Every reason's line, and a reason about a host path.
#define MSG_REASON "mendro: %s\n"
#define MSG_PATH_REASON(hostPath, reason) ((hostPath) + ": " + (reason))
#define MSG_REASON_NOT_UNDERSTOOD(argument) \
  (std::string("argument not understood: ") + (argument))
#define MSG_REASON_NO_PATH "no installation path was given"
#define MSG_REASON_NOT_DRIVE_PATH(path) \
  ("'" + (path) + "' is not an OS/2 drive path (such as C:\\LUMENAR)")
#define MSG_REASON_NO_LIBPATH "LIBPATH is not set, so LUMNCORE.DLL cannot be loaded"
#define MSG_REASON_NOT_ON_LIBPATH(libpath) \
  ("no directory on LIBPATH (" + (libpath) + ") holds LUMNCORE.DLL")
#define MSG_REASON_PATH_TOO_LONG(limit) \
  ("the path typed is longer than " + std::to_string(limit) + " characters")
// A file refused because it is not a regular file, in the place of the
// system's "Permission denied", which its mode may not bear out.
#define MSG_REASON_FIFO "Not a regular file: a FIFO"
#define MSG_REASON_DEVICE "Not a regular file: a device"
#define MSG_REASON_SOCKET "Not a regular file: a socket"
#define MSG_REASON_WAITING(installDir) \
  ("waiting for the other mendro run on " + (installDir) + " to finish")

#endif  // MENDRO_CONSOLE_MESSAGES_H_
