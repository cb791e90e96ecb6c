// Modules on the host. A module is NAME.DLL found in a directory of the
// LIBPATH environment variable; loading it opens its file and takes a
// shared flock that is held until the process ends, which is how other
// processes (and DosCopy and DosDelete here) see it in use. There is no
// system-wide module table: DosQueryModuleHandle knows only the modules this
// process has loaded.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/host_path.h"
#include "os/own_module.h"
#include "os/posix_host.h"

namespace {

struct LoadedModule {
  std::string baseName;  // upper case, no directory, no extension
  std::string hostPath;
  std::string os2Name;   // "C:\DIR\NAME.DLL" (see Os2NameOf)
  int fd;                // held open (and locked) until the process ends
};

std::vector<LoadedModule>& Modules() {
  static std::vector<LoadedModule> modules;
  return modules;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

bool HasDirectory(const std::string& name) {
  return name.find_first_of("\\/:") != std::string::npos;
}

// "C:\DIR\lumncore.dll" -> "LUMNCORE".
std::string BaseName(const std::string& name) {
  size_t start = name.find_last_of("\\/:");
  std::string base = start == std::string::npos ? name : name.substr(start + 1);
  size_t dot = base.find('.');
  if (dot != std::string::npos) base.erase(dot);
  return Upper(base);
}

std::string FileNameOf(const std::string& name) {
  return name.find('.') == std::string::npos ? name + ".DLL" : name;
}

// The module's OS/2 name: upper case, as the system reports module names,
// unless that would name another file (a host directory whose name differs
// from the module's directory only in case); then the case found on disk,
// which the path resolver matches exactly first.
std::string Os2NameOf(const HostPath& path) {
  std::string asFound;
  asFound += path.drive;
  asFound += ":\\";
  asFound += path.inside;
  std::string upper = Upper(asFound);
  HostPath again;
  if (ResolveOs2Path(upper.c_str(), &again) == NO_ERROR &&
      again.host == path.host) {
    return upper;
  }
  return asFound;
}

bool IsRegularFile(const HostPath& path) {
  struct stat st;
  return path.exists && path.drive != 0 &&
         stat(path.host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes the shared lock, waiting a little for a probe's brief exclusive
// one. Without the lock the module is still loaded, only not seen as busy.
void HoldShared(int fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    usleep(10000);
  }
}

// The module file to load for `name`: the named file when the name has a
// drive and directory, else FILE (NAME.DLL) in the first LIBPATH directory
// that holds it. Entries are OS/2 directories of any case, with or without
// a trailing backslash; empty entries, entries without a drive letter and
// unusable drives are passed by.
bool FindModuleFile(const std::string& name, HostPath* found) {
  if (HasDirectory(name)) {
    return ResolveOs2Path(name.c_str(), found) == NO_ERROR &&
           IsRegularFile(*found);
  }
  const char* libpath = std::getenv("LIBPATH");
  if (libpath == nullptr) return false;
  std::string file = FileNameOf(name);
  std::string entries = libpath;
  size_t start = 0;
  while (start <= entries.size()) {
    size_t end = entries.find(';', start);
    if (end == std::string::npos) end = entries.size();
    std::string entry = entries.substr(start, end - start);
    start = end + 1;
    size_t first = entry.find_first_not_of(" \t");
    size_t last = entry.find_last_not_of(" \t");
    if (first == std::string::npos) continue;
    entry = entry.substr(first, last - first + 1);
    if (entry.size() < 2 || entry[1] != ':') continue;
    if (ResolveOs2Path((entry + "\\" + file).c_str(), found) == NO_ERROR &&
        IsRegularFile(*found)) {
      return true;
    }
  }
  return false;
}

HMODULE HandleOf(size_t index) { return HMODULE(OS2_EXE_MODULE + 1 + index); }

const LoadedModule* ModuleOf(HMODULE handle) {
  if (handle <= OS2_EXE_MODULE) return nullptr;
  size_t index = handle - OS2_EXE_MODULE - 1;
  return index < Modules().size() ? &Modules()[index] : nullptr;
}

// The running executable's path: its OS/2 name when it lies inside a mapped
// drive, else its host path.
std::string ExecutableName() {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::string();
  std::string host(buffer.data(), size_t(n));
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string dir;
    if (DriveDirectory(letter, &dir) != NO_ERROR) continue;
    char* real = realpath(dir.c_str(), nullptr);
    if (real == nullptr) continue;
    std::string root = real;
    std::free(real);
    if (root != "/" && host.compare(0, root.size() + 1, root + "/") == 0) {
      std::string inside = host.substr(root.size() + 1);
      for (char& c : inside) {
        if (c == '/') c = '\\';
      }
      return Upper(std::string(1, letter) + ":\\" + inside);
    }
  }
  return host;
}

void CopyBounded(const std::string& text, char* buffer, ULONG size) {
  if (buffer == nullptr || size == 0) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

APIRET PosixOs2Host::DosQueryModuleHandle(PCSZ name, HMODULE* module) {
  if (name == nullptr || module == nullptr) return ERROR_INVALID_PARAMETER;
  std::string base = BaseName(name);
  for (size_t i = 0; i < Modules().size(); ++i) {
    if (Modules()[i].baseName == base) {
      *module = HandleOf(i);
      return NO_ERROR;
    }
  }
  return ERROR_MOD_NOT_FOUND;
}

// Loading a module that is already loaded gives its handle again. Not
// found: ERROR_MOD_NOT_FOUND with the name in `failName` (cut to fit).
APIRET PosixOs2Host::DosLoadModule(PSZ failName, ULONG cbFailName, PCSZ name,
                                   HMODULE* module) {
  if (name == nullptr || module == nullptr) return ERROR_INVALID_PARAMETER;
  HostPath file;
  if (!FindModuleFile(name, &file)) {
    CopyBounded(name, failName, cbFailName);
    return ERROR_MOD_NOT_FOUND;
  }
  for (size_t i = 0; i < Modules().size(); ++i) {
    if (Modules()[i].hostPath == file.host) {
      *module = HandleOf(i);
      return NO_ERROR;
    }
  }
  int fd = open(file.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    CopyBounded(name, failName, cbFailName);
    return ResultFromErrno(errno, true);
  }
  HoldShared(fd);
  Modules().push_back({BaseName(name), file.host, Os2NameOf(file), fd});
  *module = HandleOf(Modules().size() - 1);
  return NO_ERROR;
}

// Writes nothing when the name does not fit.
APIRET PosixOs2Host::DosQueryModuleName(HMODULE module, ULONG cbName,
                                        char* name) {
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  std::string text;
  if (module == OS2_EXE_MODULE) {
    text = ExecutableName();
    if (text.empty()) return ERROR_INVALID_HANDLE;
  } else if (const LoadedModule* loaded = ModuleOf(module)) {
    text = loaded->os2Name;
  } else {
    return ERROR_INVALID_HANDLE;
  }
  if (text.size() + 1 > cbName) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(name, text.c_str(), text.size() + 1);
  return NO_ERROR;
}

APIRET PosixOs2Host::DosGetInfoBlocks(PTIB* tib, PPIB* pib) {
  static TIB thread{1};
  static PIB process{};
  process.pib_ulpid = ULONG(getpid());
  process.pib_ulppid = ULONG(getppid());
  process.pib_hmte = OS2_EXE_MODULE;
  if (tib != nullptr) *tib = &thread;
  if (pib != nullptr) *pib = &process;
  return NO_ERROR;
}
