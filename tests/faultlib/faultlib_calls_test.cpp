// The fault library's list of calls (faultable_calls.def) held against the
// library as built and against the shipped programs: every listed call has
// its wrapper, and every libc call a shipped program imports is either
// listed or known to need no fault. A program that starts to use a new
// libc call that changes files fails here, by name, until the call gets
// its wrapper and its line in the list.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

const std::set<std::string>& Listed() {
  static const std::set<std::string> calls = {
#define FAULTABLE_CALL(symbol, operation, recorded) #symbol,
#include "tests/faultlib/faultable_calls.def"
  };
  return calls;
}

// The libc calls of the shipped programs that no fault is needed for, each
// group with its reason. A call that changes a file, its name, its data or
// what is known of its room or its attributes belongs in the list instead.
const std::set<std::string>& NeedNoFault() {
  static const std::set<std::string> calls = {
      // Looking at names and metadata: nothing on disk changes, and the
      // faults of reading come through open and read. mmap belongs here
      // as long as files are mapped for reading only.
      "access", "stat", "lstat", "fstat", "statx", "realpath", "readlink", "opendir", "readdir",
      "closedir", "mmap", "munmap", "madvise",
      // Streams: their bytes reach a file through write once the file's
      // stream is routed (fopen, fdopen); they open and close no file.
      "fopencookie", "fwrite", "fputs", "fputc", "putchar", "puts", "printf", "fprintf", "fflush",
      "fclose", "fread", "getc", "ungetc", "fseek", "ftell", "feof", "ferror", "clearerr",
      "setvbuf", "__fpurge",
      // Descriptors and locks: flock and fcntl's record locks are gone
      // with the process and leave nothing on disk; dup2 puts a standard
      // stream on a descriptor; umask is the process's own.
      "fcntl", "flock", "dup2", "umask", "isatty", "ioctl",
      // Starts the write-back of a file and waits for nothing: it makes
      // nothing durable, so the power-cut model ignores it as the disk may.
      "sync_file_range",
      // Memory, text, numbers, time.
      "malloc", "calloc", "realloc", "free", "memcmp", "memcpy", "memmove", "memset", "memchr",
      "memmem", "strlen", "strnlen", "strchr", "strcmp", "strncmp", "strncpy", "strcasecmp",
      "strerror", "snprintf", "sprintf", "vsnprintf", "strtoul", "isalpha", "toupper", "gettext",
      "clock_gettime", "localtime_r", "gmtime_r", "mktime", "strftime", "arc4random",
      "getentropy",
      // The process: arguments, environment, signals, waiting, threads.
      "getenv", "getopt_long", "getpid", "getppid", "usleep", "signal", "sigaction",
      "sigemptyset", "sigaddset", "raise", "abort", "pthread_mutex_lock", "pthread_mutex_unlock",
      "pthread_once",
      // The C and C++ runtime, and the futex waits of the C++ library
      // that tvx links in (syscall).
      "__libc_start_main", "__cxa_atexit", "__cxa_finalize", "__cxa_thread_atexit_impl",
      "__errno_location", "__libc_single_threaded", "__pthread_key_create", "__tls_get_addr",
      "_dl_find_object", "syscall",
  };
  return calls;
}

bool SanitizerRuntime(const std::string& name) {
  for (const char* prefix : {"__asan_", "__ubsan_", "__lsan_", "__sanitizer_"})
    if (name.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

// The dynamic symbols of `file` that `nm -D` shows with `option`: type and
// name each, the name with its version ("open@GLIBC_2.2.5") if it has one.
std::vector<std::pair<std::string, std::string>> Symbols(const std::string& file,
                                                         const std::string& option) {
  const ProcessResult r = RunProcess(NM, {"-D", option, file}, {}, "");
  EXPECT_EQ(r.exitStatus, 0) << NM << " " << file << ": " << r.errors;
  std::vector<std::pair<std::string, std::string>> symbols;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (f.size() >= 2) symbols.emplace_back(f[f.size() - 2], f.back());
  }
  return symbols;
}

// The libc functions `program` calls: its undefined symbols of a GLIBC_
// version, without the version. In a sanitizer build the calls that the
// sanitizer's runtime intercepts are bound to it and carry no version:
// unversioned symbols count too, but for the runtime's own, the weak
// hooks that nothing need provide, and the C++ library's operators new and
// delete (mangled names), which the runtime intercepts as well.
std::set<std::string> LibcImports(const std::string& program) {
  std::set<std::string> calls;
  for (const auto& [type, name] : Symbols(program, "--undefined-only")) {
    const size_t at = name.find('@');
    if (at != std::string::npos ? name.compare(at, 7, "@GLIBC_") == 0
                                : type == "U" && !SanitizerRuntime(name) &&
                                      name.compare(0, 2, "_Z") != 0) {
      calls.insert(name.substr(0, at));
    }
  }
  return calls;
}

// Does `name`, a C++ library symbol, open, write or rename files by calls
// the C++ library makes itself (which this list cannot follow)?
bool CxxFileCall(const std::string& name) {
  return name.find("@GLIBCXX_") != std::string::npos &&
         (name.find("filesystem") != std::string::npos || name.find("filebuf") != std::string::npos ||
          name.find("fstream") != std::string::npos);
}

TEST(FaultableCalls, TheLibraryExportsAWrapperOfEachListedCallAndNoOther) {
  std::set<std::string> exported;
  for (const auto& [type, name] : Symbols(MENDRO_FAULTLIB_PATH, "--defined-only"))
    if (type == "T") exported.insert(name);
  for (const std::string& call : Listed())
    EXPECT_TRUE(exported.count(call)) << call << " is listed in faultable_calls.def but "
                                      << "faultlib.c defines no wrapper of it";
  for (const std::string& wrapper : exported)
    EXPECT_TRUE(Listed().count(wrapper)) << "faultlib.c wraps " << wrapper
                                         << ", which faultable_calls.def does not list";
}

TEST(FaultableCalls, EachLibcCallOfTheShippedProgramsIsListedOrNeedsNoFault) {
  for (const char* program : {MENDRO, TVX, RCBIND}) {
    SCOPED_TRACE(program);
    const std::set<std::string> imports = LibcImports(program);
    // The reading works: every shipped program writes.
    ASSERT_TRUE(imports.count("write")) << "no libc import of write read from " << program;
    for (const std::string& call : imports)
      EXPECT_TRUE(Listed().count(call) || NeedNoFault().count(call))
          << program << " calls " << call << ", which no fault reaches: give it a wrapper "
          << "in tests/faultlib/faultlib.c and a line in faultable_calls.def, or, if it "
          << "changes nothing on disk, a place among the calls that need no fault in "
          << "faultlib_calls_test.cpp";
    for (const auto& [type, name] : Symbols(program, "--undefined-only"))
      EXPECT_FALSE(CxxFileCall(name))
          << program << " reaches files through the C++ library (" << name
          << "), whose own libc calls this check cannot see";
  }
}

}  // namespace
