#include "update/discovery.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "update/log.h"

namespace {

HMODULE g_ownModule = 0;

bool PathExists(const std::string& path) {
  FILESTATUS3 status{};
  return DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status,
                          sizeof status) == NO_ERROR;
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
      std::printf("\nNote: path for LUMNCORE.DLL not found by loading DLL.\n\n");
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
// end; an empty string at end of input or when the line is longer than
// MAX_INSTALL_PATH characters (such a line is read to its end, so none of
// it is left for the confirmation prompt).
std::string ReadPathLine() {
  std::string line;
  bool tooLong = false;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
    if (line.size() < MAX_INSTALL_PATH)
      line.push_back(static_cast<char>(c));
    else
      tooLong = true;
  }
  return tooLong ? std::string() : line;
}

}  // namespace

int FindInstallDirectory(std::string* dir) {
  *dir = DirectoryOfCoreModule();
  if (dir->empty() || !PathExists(*dir)) {
    std::printf("Enter path to Lumenar installation: ");
    std::fflush(stdout);
    *dir = ReadPathLine();
    std::printf("\n");
  }
  return !dir->empty() && PathExists(*dir) ? 1 : 0;
}

int HasEnoughFreeSpace(const char* path) {
  unsigned char first = static_cast<unsigned char>(path[0]);
  if (first > 127 || !std::isalpha(first)) return 0;
  ULONG drive = static_cast<ULONG>(std::toupper(first) - 'A' + 1);

  double freeBytes = 0;
  DosError(FERR_DISABLEHARDERR);
  FSALLOCATE alloc{};
  APIRET rc = DosQueryFSInfo(drive, FSIL_ALLOC, &alloc, sizeof alloc);
  if (rc == NO_ERROR) {
    freeBytes = double(alloc.cSectorUnit) * double(alloc.cUnitAvail) *
                double(alloc.cbSector);
  } else {
    LogPrintf("Error.  DosQueryFSInfo() returned error %ld for drive %ld\n",
              long(rc), long(drive));
  }
  DosError(FERR_ENABLEHARDERR);
  return freeBytes > MIN_FREE_BYTES ? 1 : 0;
}

void StoreOwnModuleHandle() {
  PTIB tib = nullptr;
  PPIB pib = nullptr;
  DosGetInfoBlocks(&tib, &pib);
  g_ownModule = pib ? pib->pib_hmte : 0;
}

HMODULE OwnModuleHandle() { return g_ownModule; }
