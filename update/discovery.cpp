#include "update/discovery.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/console_input.h"
#include "console/log.h"
#include "console/messages.h"
#include "console/reason.h"
#include "os/host_reason.h"
#include "update/stop_report.h"

namespace {

// Control characters (NUL among them) never belong to a path, and a path
// with one would not be the same path for every use: a NUL cuts it short
// wherever it is passed as a C string.
bool HasControlCharacter(const std::string& path) {
  for (char c : path) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// "X:" or "X:\...": a drive and, when more follows, its root.
bool IsDrivePath(const std::string& path) {
  unsigned char letter = path.empty() ? 0 : static_cast<unsigned char>(path[0]);
  return letter < 128 && std::isalpha(letter) && path.size() >= 2 &&
         path[1] == ':' && (path.size() == 2 || path[2] == '\\');
}

// An installation directory the whole run can use as one string: a drive
// path without control characters, on a mapped drive, naming a directory
// that holds the product's common module LUMNCORE.DLL, a file (only a
// directory can hold one). With `report`, a path that is not one says why
// on standard error.
bool IsInstallDirectory(const std::string& dir, bool report) {
  if (HasControlCharacter(dir) || !IsDrivePath(dir)) {
    if (report) {
      ReportReason(dir.empty() ? std::string(MSG_REASON_NO_PATH)
                               : MSG_REASON_NOT_DRIVE_PATH(dir));
    }
    return false;
  }
  const std::string drive = OsDriveProblem(dir[0]);
  if (!drive.empty()) {
    if (report) ReportReason(drive);
    return false;
  }
  const std::string core = dir + "\\LUMNCORE.DLL";
  FILESTATUS3 status{};
  const APIRET rc =
      DosQueryPathInfo(core.c_str(), FIL_STANDARD, &status, sizeof status);
  if (rc != NO_ERROR) {
    if (report) ReportFailure(core.c_str(), rc);
    return false;
  }
  if (status.attrFile & FILE_DIRECTORY) {
    if (report) ReportPathReason(core.c_str(), std::strerror(EISDIR));
    return false;
  }
  return true;
}

// Why the module LUMNCORE could not be loaded, on standard error.
void ReportCoreModuleNotFound() {
  const std::string libpath = OsLibraryPath();
  if (libpath.empty())
    ReportReason(MSG_REASON_NO_LIBPATH);
  else
    ReportReason(MSG_REASON_NOT_ON_LIBPATH(libpath));
}

// The directory of the module LUMNCORE's file, or "" when the module cannot
// be found. A module found by loading it stays loaded until the process
// ends.
std::string DirectoryOfCoreModule() {
  HMODULE module = 0;
  if (DosQueryModuleHandle("LUMNCORE", &module) != NO_ERROR) {
    char failName[CCHMAXPATH] = {0};
    if (DosLoadModule(failName, sizeof failName, "LUMNCORE", &module) !=
        NO_ERROR) {
      std::printf(MSG_NOTE_NOT_LOADED);
      ReportCoreModuleNotFound();
      return std::string();
    }
  }
  // Room for an installation directory of any accepted length plus the
  // module's own name.
  char name[1024] = {0};
  if (DosQueryModuleName(module, sizeof name, name) != NO_ERROR) name[0] = '\0';
  std::string dir(name);
  size_t slash = dir.rfind('\\');
  if (slash != std::string::npos) dir.erase(slash);
  return dir;
}

// Reads one line from standard input. Returns the line without its line
// end (LF, or CR LF); an empty string at end of input or when the line is
// longer than MAX_INSTALL_PATH characters (such a line is read to its end,
// so none of it is left for the confirmation prompt).
std::string ReadPathLine(bool* tooLong) {
  std::string line;
  *tooLong = false;
  int c;
  while ((c = ReadConsoleChar()) != EOF && c != '\n') {
    if (line.size() < MAX_INSTALL_PATH)
      line.push_back(static_cast<char>(c));
    else
      *tooLong = true;
  }
  return *tooLong ? std::string() : line;
}

}  // namespace

int FindInstallDirectory(std::string* dir) {
  *dir = DirectoryOfCoreModule();
  if (IsInstallDirectory(*dir, false)) return 1;
  std::printf(MSG_ASK_PATH);
  std::fflush(stdout);
  bool tooLong = false;
  *dir = ReadPathLine(&tooLong);
  std::printf(MSG_AFTER_PATH);
  if (InterruptSignal()) return 0;  // the run says how it ends
  if (tooLong) {
    ReportReason(MSG_REASON_PATH_TOO_LONG(MAX_INSTALL_PATH));
    return 0;
  }
  return IsInstallDirectory(*dir, true) ? 1 : 0;
}

int HasEnoughFreeSpace(const char* path) {
  unsigned char first = static_cast<unsigned char>(path[0]);
  if (first > 127 || !std::isalpha(first)) return 0;
  ULONG drive = static_cast<ULONG>(std::toupper(first) - 'A' + 1);

  double freeBytes = 0;
  DosError(FERR_DISABLEHARDERR);
  FSALLOCATE alloc{};
  // The file system that holds the installation directory, where the
  // backup and work files go (on the host it need not be the drive root's).
  APIRET rc = OsQueryPathFSInfo(path, FSIL_ALLOC, &alloc, sizeof alloc);
  if (rc == NO_ERROR) {
    freeBytes = double(alloc.cSectorUnit) * double(alloc.cUnitAvail) *
                double(alloc.cbSector);
  } else {
    LogPrintf(MSG_FS_INFO_ERROR, long(rc), long(drive));
  }
  DosError(FERR_ENABLEHARDERR);
  return freeBytes > MIN_FREE_BYTES ? 1 : 0;
}

HMODULE OwnModuleHandle() {
  PTIB tib = nullptr;
  PPIB pib = nullptr;
  DosGetInfoBlocks(&tib, &pib);
  return pib ? pib->pib_hmte : 0;
}
