// Placeholder until the host layer lands: host paths only, no drives.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <ctime>

#include "os/os2.h"

std::FILE* OsFileOpen(const char* path, const char* mode) {
  return std::fopen(path, mode);
}

int OsUtime(const char* path, long accessTime, long modificationTime) {
  struct utimbuf t;
  t.actime = accessTime;
  t.modtime = modificationTime;
  return utime(path, &t);
}

APIRET DosQueryPathInfo(PCSZ path, ULONG, PVOID buffer, ULONG cb) {
  struct stat st;
  if (stat(path, &st) != 0) return ERROR_FILE_NOT_FOUND;
  std::memset(buffer, 0, cb);
  return NO_ERROR;
}

APIRET DosDelete(PCSZ path) {
  return unlink(path) == 0 ? NO_ERROR : ERROR_FILE_NOT_FOUND;
}

APIRET DosGetDateTime(DATETIME* dt) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  *dt = DATETIME{};
  dt->hours = UCHAR(tm.tm_hour);
  dt->minutes = UCHAR(tm.tm_min);
  dt->seconds = UCHAR(tm.tm_sec);
  dt->day = UCHAR(tm.tm_mday);
  dt->month = UCHAR(tm.tm_mon + 1);
  dt->year = USHORT(tm.tm_year + 1900);
  return NO_ERROR;
}
