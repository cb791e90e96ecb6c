#include "update/discovery.h"
int FindInstallDirectory(std::string*) { return 0; }
int HasEnoughFreeSpace(const char*) { return 0; }
void StoreOwnModuleHandle() {}
HMODULE OwnModuleHandle() { return 0; }
