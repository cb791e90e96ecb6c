// Runs one host-layer call named on the command line and prints its result,
// so that tests can watch the preloaded fault library act on the layer.
//   copy SRC DST | replace OLD NEW | delete PATH   -> the OS/2 result code
//   open PATH MODE                                -> 0 or the errno value
//   write PATH MODE BYTES   (opens, writes BYTES bytes, flushes, closes)
//                                                 -> 0 or the first errno
//   fsinfo DRIVE                                  -> free bytes or "error N"
//   preads HOSTPATH N     -> for N reads of one byte each: "ok" or the errno
//   readonly PATH | backdate PATH   (marks the file read-only | dates its
//                          last write 1 January 2000) -> the OS/2 result code
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/os2.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* op = argv[1];
  if (std::strcmp(op, "copy") == 0 && argc == 4) {
    std::printf("%u\n", DosCopy(argv[2], argv[3], DCPY_EXISTING));
  } else if (std::strcmp(op, "replace") == 0 && argc == 4) {
    std::printf("%u\n", DosReplaceModule(argv[2], argv[3], nullptr));
  } else if (std::strcmp(op, "delete") == 0) {
    std::printf("%u\n", DosDelete(argv[2]));
  } else if (std::strcmp(op, "open") == 0 && argc == 4) {
    std::FILE* f = OsFileOpen(argv[2], argv[3]);
    std::printf("%d\n", f != nullptr ? 0 : errno);
    if (f != nullptr) std::fclose(f);
  } else if (std::strcmp(op, "write") == 0 && argc == 5) {
    std::FILE* f = OsFileOpen(argv[2], argv[3]);
    if (f == nullptr) {
      std::printf("%d\n", errno);
      return 0;
    }
    const std::string bytes(size_t(std::atol(argv[4])), 'x');
    int error = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) error = errno;
    if (std::fflush(f) != 0 && error == 0) error = errno;
    if (std::fclose(f) != 0 && error == 0) error = errno;
    std::printf("%d\n", error);
  } else if (std::strcmp(op, "fsinfo") == 0) {
    FSALLOCATE record;
    APIRET rc = DosQueryFSInfo(ULONG(std::atoi(argv[2])), FSIL_ALLOC, &record,
                               sizeof record);
    if (rc != NO_ERROR) {
      std::printf("error %u\n", rc);
    } else {
      std::printf("%.0f\n", double(record.cSectorUnit) *
                                double(record.cUnitAvail) *
                                double(record.cbSector));
    }
  } else if (std::strcmp(op, "preads") == 0 && argc == 4) {
    int fd = open(argv[2], O_RDONLY);
    for (int i = 0; i < std::atoi(argv[3]); ++i) {
      char byte;
      ssize_t n = pread(fd, &byte, 1, i);
      std::printf(i == 0 ? "%s" : " %s",
                  n == 1 ? "ok" : std::to_string(errno).c_str());
    }
    std::printf("\n");
    if (fd >= 0) close(fd);
  } else if (std::strcmp(op, "readonly") == 0 || std::strcmp(op, "backdate") == 0) {
    FILESTATUS3 info;
    APIRET rc = DosQueryPathInfo(argv[2], FIL_STANDARD, &info, sizeof info);
    if (rc == NO_ERROR) {
      if (op[0] == 'r') {
        info.attrFile |= FILE_READONLY;
      } else {
        info.fdateLastWrite = {1, 1, 20};
      }
      rc = DosSetPathInfo(argv[2], FIL_STANDARD, &info, sizeof info, 0);
    }
    std::printf("%u\n", rc);
  } else {
    return 2;
  }
  return 0;
}
