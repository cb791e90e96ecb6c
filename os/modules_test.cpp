/*
 * Tests how modules are found, held and named, using files written to a TestDrive and reached as
 * C: paths. DosLoadModule searches LIBPATH and gives a handle, on which DosQueryModuleHandle and
 * DosQueryModuleName must then agree. The modules are short text files, which is enough because
 * loading only opens and locks the file and runs nothing from it.
 */
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "os/os2.h"
#include "os/own_module.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_drive.h"

// Every module loaded here stays loaded for the rest of the test program,
// so each test loads names of its own.
namespace {

// The size is what the call is told, so it must not exceed CCHMAXPATH, the real size of the
// buffer. A failure becomes "(error)", which no expected name equals.
std::string ModuleName(HMODULE module, ULONG size = CCHMAXPATH) {
  char name[CCHMAXPATH];
  std::memset(name, 0, sizeof name);
  if (DosQueryModuleName(module, size, name) != NO_ERROR) return "(error)";
  return name;
}

TEST(DosLoadModule, FindsModuleOnLibpathAndHoldsIt) {
  TestDrive drive;
  drive.WriteFile("Lumenar/lumncore.dll", "core");
  drive.WriteFile("Os2/Dll/OTHER.DLL", "other");
  ScopedEnv driveQ("OS2_DRIVE_Q", nullptr);
  // The search passes an empty entry, a drive with no directory, a directory without the module
  // and another empty entry. The fifth entry matches despite its blanks, lower case and trailing
  // backslash, so the last one is never reached.
  ScopedEnv libpath("LIBPATH", ";Q:\\NOWHERE;c:\\os2\\dll;; c:\\lumenar\\ ;.");

  HMODULE module = 0;
  // Being on LIBPATH is not enough: the handle is known only after a load.
  EXPECT_EQ(ERROR_MOD_NOT_FOUND, DosQueryModuleHandle("LUMNCORE", &module));
  char failName[CCHMAXPATH] = {};
  ASSERT_EQ(NO_ERROR,
            DosLoadModule(failName, sizeof failName, "LUMNCORE", &module));
  EXPECT_GT(module, OS2_EXE_MODULE);
  EXPECT_EQ("C:\\LUMENAR\\LUMNCORE.DLL", ModuleName(module));

  HMODULE again = 0;
  ASSERT_EQ(NO_ERROR, DosQueryModuleHandle("LUMNCORE", &again));
  EXPECT_EQ(module, again);
  // A second load finds the same host file in the table and returns the first handle. The name's
  // case does not matter, and the fail buffer may be null.
  ASSERT_EQ(NO_ERROR, DosLoadModule(nullptr, 0, "lumncore", &again));
  EXPECT_EQ(module, again);

  // Held in use: copying over it is refused, replacing it is not.
  drive.WriteFile("new.dll", "new core");
  EXPECT_EQ(ERROR_SHARING_VIOLATION,
            DosCopy("C:\\NEW.DLL", "C:\\LUMENAR\\LUMNCORE.DLL", DCPY_EXISTING));
  EXPECT_EQ(NO_ERROR,
            DosReplaceModule("C:\\LUMENAR\\LUMNCORE.DLL", "C:\\NEW.DLL",
                             nullptr));
}

TEST(DosLoadModule, ModuleInDriveRoot) {
  TestDrive drive;
  drive.WriteFile("RootMod.Dll", "r");
  // Joining this entry to the file name doubles the backslash, yet the reported name must have
  // just one.
  ScopedEnv libpath("LIBPATH", "C:\\");
  HMODULE module = 0;
  ASSERT_EQ(NO_ERROR, DosLoadModule(nullptr, 0, "ROOTMOD", &module));
  EXPECT_EQ("C:\\ROOTMOD.DLL", ModuleName(module));
}

// Beside the module's directory "lumenar" stands "LUMENAR": the upper-case
// name would lead there, so the name keeps the case found on disk.
TEST(DosQueryModuleName, LeadsBackToTheModulesOwnDirectory) {
  TestDrive drive;
  drive.WriteFile("lumenar/TwinMod.dll", "module");
  drive.WriteFile("LUMENAR/OTHER.DLL", "another directory");
  // The first directory lacks the module, so the search must go on to its twin, which differs only
  // in case.
  ScopedEnv libpath("LIBPATH", "C:\\LUMENAR;C:\\lumenar");
  HMODULE module = 0;
  ASSERT_EQ(NO_ERROR, DosLoadModule(nullptr, 0, "TWINMOD", &module));
  std::string name = ModuleName(module);
  EXPECT_EQ("C:\\lumenar\\TwinMod.dll", name);
  FILESTATUS3 info;
  EXPECT_EQ(NO_ERROR, DosQueryPathInfo(name.c_str(), FIL_STANDARD, &info, sizeof info));
  // Six bytes is the length of "module", so the name led to the loaded file.
  EXPECT_EQ(6u, info.cbFile);
}

TEST(DosLoadModule, NotFoundCopiesTheNameBounded) {
  TestDrive drive;
  ScopedEnv libpath("LIBPATH", "C:\\");
  HMODULE module = 0;
  // Room for five characters and the closing zero, so "ABSENTMOD" is cut to "ABSEN".
  char failName[6];
  std::memset(failName, 'x', sizeof failName);
  EXPECT_EQ(ERROR_MOD_NOT_FOUND,
            DosLoadModule(failName, sizeof failName, "ABSENTMOD", &module));
  EXPECT_STREQ("ABSEN", failName);
  // With no LIBPATH the search ends at once, and the name is still reported, here in full.
  ScopedEnv noLibpath("LIBPATH", nullptr);
  char full[CCHMAXPATH] = {};
  EXPECT_EQ(ERROR_MOD_NOT_FOUND,
            DosLoadModule(full, sizeof full, "ABSENTMOD", &module));
  EXPECT_STREQ("ABSENTMOD", full);
}

TEST(DosQueryModuleName, NeverOverrunsTheBuffer) {
  TestDrive drive;
  drive.WriteFile("Lumenar/SHORTMOD.DLL", "s");
  ScopedEnv libpath("LIBPATH", "C:\\LUMENAR");
  HMODULE module = 0;
  ASSERT_EQ(NO_ERROR, DosLoadModule(nullptr, 0, "SHORTMOD", &module));
  const std::string full = "C:\\LUMENAR\\SHORTMOD.DLL";
  char name[64];
  // The filler shows which bytes a call has touched.
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(ERROR_BUFFER_OVERFLOW,
            DosQueryModuleName(module, ULONG(full.size()), name));
  EXPECT_EQ('#', name[0]);
  ASSERT_EQ(NO_ERROR, DosQueryModuleName(module, ULONG(full.size() + 1), name));
  EXPECT_EQ(full, name);
  EXPECT_EQ('#', name[full.size() + 1]);
  // A handle beyond the end of the module table is refused.
  EXPECT_EQ(ERROR_INVALID_HANDLE, DosQueryModuleName(999, sizeof name, name));
}

// The name is compared with the host path, which DosQueryModuleName gives only when the test
// program lies inside no mapped drive; this test maps none.
TEST(DosGetInfoBlocks, OwnModuleNamesTheExecutable) {
  PTIB tib = nullptr;
  PPIB pib = nullptr;
  ASSERT_EQ(NO_ERROR, DosGetInfoBlocks(&tib, &pib));
  ASSERT_NE(nullptr, pib);
  ASSERT_NE(nullptr, tib);
  EXPECT_EQ(OS2_EXE_MODULE, pib->pib_hmte);
  EXPECT_EQ(ULONG(getpid()), pib->pib_ulpid);
  char exe[4096] = {};
  // readlink adds no closing zero; the zeroed array and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  char name[4096] = {};
  ASSERT_EQ(NO_ERROR, DosQueryModuleName(pib->pib_hmte, sizeof name, name));
  EXPECT_STREQ(exe, name);
}

}  // namespace
