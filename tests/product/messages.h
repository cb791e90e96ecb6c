// The run's own texts as a user sees them, and the ways a console
// transcript differs from its log, for tests that compare both whole.
#ifndef MENDRO_TESTS_PRODUCT_MESSAGES_H_
#define MENDRO_TESTS_PRODUCT_MESSAGES_H_

#include <string>

// The banner, web address included.
std::string BannerText();
// The display of the installation directory.
std::string DisplayText(const std::string& installDir);
// The messages after every phase succeeded.
std::string SuccessText(const std::string& backupDir);
// The messages after the new files could not be put in place.
std::string WarningText(const std::string& installDir, const std::string& backupDir);

// The text as a text file of the program stores it: every "\n" as CR LF.
std::string CrLf(const std::string& text);
// A log with the timestamps of its headers replaced by "<time>".
std::string MaskTimestamps(const std::string& log);
// A console transcript without its progress dots, as the log has it.
std::string WithoutDots(const std::string& console);
// The log header of a run, timestamp masked.
extern const char kLogHeader[];

#endif  // MENDRO_TESTS_PRODUCT_MESSAGES_H_
