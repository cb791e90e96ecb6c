// Module handles of the host layer that more than one service knows.
#ifndef MENDRO_OS_OWN_MODULE_H_
#define MENDRO_OS_OWN_MODULE_H_

#include "os/os2.h"

// The running executable, as DosGetInfoBlocks reports it in pib_hmte; the
// resource calls serve this handle only. Modules loaded with DosLoadModule
// get handles above it.
constexpr HMODULE OS2_EXE_MODULE = 1;

#endif  // MENDRO_OS_OWN_MODULE_H_
