/*
 * mendro_faultlib: a library that end-to-end tests preload (LD_PRELOAD) into
 * the shipped program to make the host fail chosen calls on chosen paths.
 * It changes nothing unless one of its variables is set.
 *
 *   MENDRO_FAULT_RENAME=PATTERNS   rename, renameat and renameat2 fail when
 *                                  the TARGET matches. DosCopy and
 *                                  DosReplaceModule put files in place by
 *                                  rename, so "*LUMENAR/LUMNJADE.DLL" makes
 *                                  both fail for that file.
 *   MENDRO_FAULT_OPEN=PATTERNS     open, openat, creat, fopen, freopen and
 *                                  mkstemp (its template) fail when they
 *                                  open a matching path for
 *                                  writing (write access, O_CREAT or O_TRUNC;
 *                                  modes "w", "a", "+"). Opening for reading
 *                                  is never failed.
 *   MENDRO_FAULT_UNLINK=PATTERNS   unlink and unlinkat fail on matching
 *                                  paths.
 *   MENDRO_FAULT_MKDIR=PATTERNS    mkdir and mkdirat fail on matching
 *                                  paths, creating nothing: a folder
 *                                  whose owner lets nobody else add to it.
 *   MENDRO_FAULT_READ=PATTERNS     read, pread and pread64 fail on a
 *                                  descriptor whose file matches (the
 *                                  pattern is compared with the file's
 *                                  absolute path). With
 *                                  MENDRO_FAULT_READ_NTH=N only the Nth
 *                                  such read of the process fails (counted
 *                                  from 1): a transient error. With
 *                                  MENDRO_FAULT_READ_LOG=FILE every read it
 *                                  fails appends the file's path and a line
 *                                  end to FILE, so a test can tell whether
 *                                  the chosen read happened at all.
 *   MENDRO_FAULT_ERRNO=ERR         the error the failed calls give: a number
 *                                  or one of EACCES EBUSY EIO ENOENT ENOSPC
 *                                  EPERM EROFS ETXTBSY EXDEV ENOTSUP; EACCES when
 *                                  unset. MENDRO_FAULT_RENAME_ERRNO,
 *                                  MENDRO_FAULT_OPEN_ERRNO,
 *                                  MENDRO_FAULT_UNLINK_ERRNO,
 *                                  MENDRO_FAULT_MKDIR_ERRNO and
 *                                  MENDRO_FAULT_READ_ERRNO override it for
 *                                  their own calls.
 *   MENDRO_FAULT_FULL=PATTERNS     files at matching paths run out of space:
 *   MENDRO_FAULT_FULL_AFTER=N      together they take N bytes (0 when unset),
 *                                  then write fails with ENOSPC; the write
 *                                  that crosses the limit is cut short, so
 *                                  the first N bytes reach the files. It
 *                                  acts on write and on streams that fopen
 *                                  or fdopen open for writing on such a
 *                                  path: their writes, fflush and fclose
 *                                  report the full disk, and fileno still
 *                                  gives their descriptor.
 *                                  The count is kept per process.
 *   MENDRO_FAULT_STATVFS_FREE=N    statvfs and statvfs64 report exactly N
 *                                  bytes free (1-byte fragments), on paths
 *                                  matching MENDRO_FAULT_STATVFS (every path
 *                                  when that is unset).
 *   MENDRO_FAULT_STATVFS_BFREE=N   with MENDRO_FAULT_STATVFS_FREE, the whole
 *                                  free space (f_bfree) is N bytes, apart
 *                                  from the space an ordinary user may fill
 *                                  (f_bavail, the figure above), as on a
 *                                  file system with blocks kept for root.
 *   MENDRO_FAULT_CLOSE=PATTERNS    close of a descriptor whose file matches
 *                                  releases it and then reports failure
 *                                  (MENDRO_FAULT_CLOSE_ERRNO, else as above).
 *   MENDRO_FAULT_XATTR=PATTERNS    getxattr, setxattr, removexattr and their
 *                                  f- and l- forms fail on matching paths
 *                                  (a descriptor: its file), with ENOTSUP
 *                                  unless MENDRO_FAULT_XATTR_ERRNO says
 *                                  otherwise: a file system without user
 *                                  extended attributes.
 *   MENDRO_FAULT_FSYNC=PATTERNS    fsync and fdatasync fail on a descriptor
 *                                  whose file matches (MENDRO_FAULT_FSYNC_ERRNO,
 *                                  else as above).
 *   MENDRO_FAULT_METADATA=PATTERNS chmod, fchmod, fchown, utimensat and
 *                                  futimens fail on matching paths (a
 *                                  descriptor: its file), changing nothing
 *                                  (MENDRO_FAULT_METADATA_ERRNO, else as
 *                                  above): a file whose mode, owner or
 *                                  times cannot be set.
 *
 * Interruption, for tests of a run cut short:
 *   MENDRO_FAULT_KILL=CALL         with MENDRO_FAULT_KILL_AT=N, the process
 *   MENDRO_FAULT_KILL_AT=N         kills itself with SIGKILL right before its
 *   MENDRO_FAULT_KILL_PATHS=PATTERNS  Nth call (from 1) of CALL on a
 *                                  matching path (every path when unset).
 *                                  CALL is one of the kill points listed
 *                                  in faultable_calls.def; any other name
 *                                  aborts the process.
 *   MENDRO_FAULT_KILL_SIGNAL=SIG   the signal sent there instead of SIGKILL:
 *                                  INT, TERM, HUP or a number. The process
 *                                  sends it to itself, so a handler has run
 *                                  before the call goes on.
 *   MENDRO_FAULT_PAUSE=PATTERNS    before a rename onto a matching target,
 *   MENDRO_FAULT_PAUSE_FIFO=PATH   the process opens the FIFO PATH for
 *                                  reading and reads it to its end: it waits
 *                                  there until a writer has opened the FIFO
 *                                  (which tells the writer that it arrived)
 *                                  and closed it again.
 *
 * Recording, for tests that rebuild what a power cut could leave:
 *   MENDRO_FAULT_RECORD=FILE       every change the process makes to files
 *   MENDRO_FAULT_RECORD_PATHS=PATTERNS  at matching paths (all when unset)
 *                                  is appended to FILE, in the order made,
 *                                  one record each, of the kinds that
 *                                  faultable_calls.def lists: a line of
 *                                  tab-separated fields, then for "write"
 *                                  its bytes. Streams written through stdio
 *                                  are routed through write so that their
 *                                  bytes are seen. sync_file_range, which
 *                                  makes nothing durable, is not a record.
 *   MENDRO_FAULT_RECORD_UNSYNCED=PATTERNS  fsyncs of matching files still
 *                                  happen but are left out of the record,
 *                                  as if the program had not made them.
 *
 * The calls wrapped are listed in faultable_calls.def.
 *
 * PATTERNS is a ':'-separated list of shell patterns (fnmatch, case ignored,
 * '*' also matches '/'), compared with the host path as the program passed
 * it and with its absolute form.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/statvfs.h>
#include <unistd.h>

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int MatchesOne(const char *patterns, const char *path) {
  char pattern[PATH_MAX];
  const char *p = patterns;
  while (*p != '\0') {
    const char *end = strchr(p, ':');
    size_t length = end != NULL ? (size_t)(end - p) : strlen(p);
    if (length > 0 && length < sizeof pattern) {
      memcpy(pattern, p, length);
      pattern[length] = '\0';
      if (fnmatch(pattern, path, FNM_CASEFOLD) == 0) return 1;
    }
    if (end == NULL) break;
    p = end + 1;
  }
  return 0;
}

/* The file a descriptor is open on, or NULL. */
static const char *DescriptorPath(int fd, char *out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, size - 1);
  if (n <= 0) return NULL;
  out[n] = '\0';
  return out;
}

/* The directory a relative path of an *at call is taken from. */
static int BaseDirectory(int dirfd, char *out, size_t size) {
  if (dirfd == AT_FDCWD) return getcwd(out, size) != NULL;
  return DescriptorPath(dirfd, out, size) != NULL;
}

static int Matches(const char *variable, int dirfd, const char *path) {
  const char *patterns = getenv(variable);
  if (patterns == NULL || *patterns == '\0' || path == NULL) return 0;
  if (MatchesOne(patterns, path)) return 1;
  if (path[0] == '/') return 0;
  char base[PATH_MAX];
  char full[2 * PATH_MAX + 2];
  if (!BaseDirectory(dirfd, base, sizeof base)) return 0;
  snprintf(full, sizeof full, "%s/%s", base, path);
  return MatchesOne(patterns, full);
}

static int ErrnoValue(const char *text) {
  static const struct {
    const char *name;
    int value;
  } names[] = {{"EACCES", EACCES}, {"EBUSY", EBUSY},   {"EIO", EIO},
               {"ENOENT", ENOENT}, {"ENOSPC", ENOSPC}, {"EPERM", EPERM},
               {"EROFS", EROFS},   {"ETXTBSY", ETXTBSY}, {"EXDEV", EXDEV},
               {"ENOTSUP", ENOTSUP}};
  if (text == NULL || *text == '\0') return 0;
  if (text[0] >= '0' && text[0] <= '9') return atoi(text);
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (strcmp(names[i].name, text) == 0) return names[i].value;
  }
  return 0;
}

/* Fails the call: sets errno for the variable's call and returns -1. */
static int Fail(const char *variable) {
  char own[64];
  snprintf(own, sizeof own, "%s_ERRNO", variable);
  int error = ErrnoValue(getenv(own));
  if (error == 0) error = ErrnoValue(getenv("MENDRO_FAULT_ERRNO"));
  errno = error != 0 ? error : EACCES;
  return -1;
}

static int OpensForWriting(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
}

static int ModeWrites(const char *mode) {
  return mode != NULL &&
         (mode[0] == 'w' || mode[0] == 'a' || strchr(mode, '+') != NULL);
}

/* ---- recording ---- */

enum RecordKind {
#define FAULT_RECORD(Name, kind, fields) kRecord##Name,
#include "faultable_calls.def"
};

static const char *const kRecordNames[] = {
#define FAULT_RECORD(Name, kind, fields) kind,
#include "faultable_calls.def"
};

/* `path` made absolute against `dirfd`; returns `out`. */
static const char *AbsolutePath(int dirfd, const char *path, char *out,
                                size_t size) {
  char base[PATH_MAX];
  if (path[0] == '/' || !BaseDirectory(dirfd, base, sizeof base)) {
    snprintf(out, size, "%s", path);
  } else {
    snprintf(out, size, "%s/%s", base, path);
  }
  return out;
}

static int Recording(void) {
  const char *file = getenv("MENDRO_FAULT_RECORD");
  return file != NULL && *file != '\0';
}

/* Is a change at absolute `path` one to record? */
static int Recorded(const char *path) {
  if (!Recording() || path == NULL) return 0;
  const char *patterns = getenv("MENDRO_FAULT_RECORD_PATHS");
  return patterns == NULL || *patterns == '\0' || MatchesOne(patterns, path);
}

static void WriteWhole(int fd, const void *data, size_t size) {
  const char *p = data;
  while (size > 0) {
    ssize_t n = REAL(write)(fd, p, size);
    if (n <= 0) return;
    p += n;
    size -= (size_t)n;
  }
}

/* Appends one record: its line, then `size` bytes of `data`. */
static void Record(const char *line, const void *data, size_t size) {
  static int out = -1;
  if (out < 0) {
    out = REAL(open)(getenv("MENDRO_FAULT_RECORD"),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) return;
  }
  WriteWhole(out, line, strlen(line));
  if (size > 0) WriteWhole(out, data, size);
}

static void RecordPath(enum RecordKind kind, int dirfd, const char *path) {
  char full[PATH_MAX];
  if (path == NULL || !Recording()) return;
  AbsolutePath(dirfd, path, full, sizeof full);
  if (!Recorded(full)) return;
  char line[PATH_MAX + 32];
  snprintf(line, sizeof line, "%s\t%s\n", kRecordNames[kind], full);
  Record(line, NULL, 0);
}

static void RecordRename(int fromDir, const char *from, int toDir,
                         const char *to) {
  char source[PATH_MAX], target[PATH_MAX];
  if (!Recording()) return;
  AbsolutePath(fromDir, from, source, sizeof source);
  AbsolutePath(toDir, to, target, sizeof target);
  if (!Recorded(source) && !Recorded(target)) return;
  char line[2 * PATH_MAX + 16];
  snprintf(line, sizeof line, "%s\t%s\t%s\n", kRecordNames[kRecordRename],
           source, target);
  Record(line, NULL, 0);
}

/* A record about the file open on `fd`: "KIND\tINO[\tNUMBERS]\tPATH". */
static void RecordFd(enum RecordKind kind, int fd, const char *numbers,
                     const void *data, size_t size) {
  char path[PATH_MAX];
  struct stat st;
  if (!Recording() || fstat(fd, &st) != 0) return;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
  if (DescriptorPath(fd, path, sizeof path) == NULL || !Recorded(path)) return;
  char line[PATH_MAX + 96];
  snprintf(line, sizeof line, "%s\t%llu%s%s\t%s\n", kRecordNames[kind],
           (unsigned long long)st.st_ino, *numbers ? "\t" : "", numbers, path);
  Record(line, data, size);
}

/* Is `fd` a file whose changes are recorded? */
static int FdRecorded(int fd) {
  char path[PATH_MAX];
  return Recording() && DescriptorPath(fd, path, sizeof path) != NULL &&
         Recorded(path);
}

/* Where the next write of `fd` lands. */
static long long WriteOffset(int fd) {
  if (fcntl(fd, F_GETFL) & O_APPEND) {
    struct stat st;
    return fstat(fd, &st) == 0 ? (long long)st.st_size : 0;
  }
  return (long long)lseek(fd, 0, SEEK_CUR);
}

static void RecordWrite(int fd, long long offset, const void *data,
                        ssize_t written) {
  if (written <= 0) return;
  char numbers[64];
  snprintf(numbers, sizeof numbers, "%lld\t%lld", offset, (long long)written);
  RecordFd(kRecordWrite, fd, numbers, data, (size_t)written);
}

/* An open that may create or truncate: the real open, recorded. */
static int RecordedOpen(int dirfd, const char *path, int flags, mode_t mode) {
  int watch = Recording() && (flags & (O_CREAT | O_TRUNC));
  struct stat before;
  int existed = watch && fstatat(dirfd, path, &before, 0) == 0;
  int fd = REAL(openat)(dirfd, path, flags, mode);
  if (fd < 0 || !watch) return fd;
  if (!existed) {
    RecordFd(kRecordCreate, fd, "", NULL, 0);
  } else if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY) {
    RecordFd(kRecordTruncate, fd, "0", NULL, 0);
  }
  return fd;
}

/* ---- interruption ---- */

enum KillCall {
#define FAULT_KILL_POINT(Name, call) kKill##Name,
#include "faultable_calls.def"
  kKillCallCount
};

static const char *const kKillCallNames[] = {
#define FAULT_KILL_POINT(Name, call) call,
#include "faultable_calls.def"
};

/* The kill point MENDRO_FAULT_KILL names, or kKillCallCount when it names
 * none. A name that is no kill point stops the process at once with
 * SIGABRT, so that a test that misspells one cannot pass without its kill. */
static enum KillCall ChosenKillCall(void) {
  const char *chosen = getenv("MENDRO_FAULT_KILL");
  if (chosen == NULL || *chosen == '\0') return kKillCallCount;
  for (int i = 0; i < kKillCallCount; ++i) {
    if (strcmp(kKillCallNames[i], chosen) == 0) return (enum KillCall)i;
  }
  static const char message[] = "mendro_faultlib: MENDRO_FAULT_KILL names no kill point\n";
  WriteWhole(2, message, sizeof message - 1);
  abort();
}

/* A call of kind `call` on `path` is about to be made: the chosen one kills
 * the process first. */
static void KillPoint(enum KillCall call, int dirfd, const char *path) {
  static long seen = 0;
  const char *at = getenv("MENDRO_FAULT_KILL_AT");
  if (ChosenKillCall() != call || at == NULL) return;
  const char *paths = getenv("MENDRO_FAULT_KILL_PATHS");
  if (paths != NULL && *paths != '\0' &&
      !Matches("MENDRO_FAULT_KILL_PATHS", dirfd, path)) {
    return;
  }
  if (++seen != atol(at)) return;
  const char *name = getenv("MENDRO_FAULT_KILL_SIGNAL");
  int signal = SIGKILL;
  if (name != NULL && *name != '\0') {
    if (strcmp(name, "INT") == 0) signal = SIGINT;
    else if (strcmp(name, "TERM") == 0) signal = SIGTERM;
    else if (strcmp(name, "HUP") == 0) signal = SIGHUP;
    else signal = atoi(name);
  }
  kill(getpid(), signal);
}

/* Before a rename onto a matching target: wait at the FIFO. */
static void PausePoint(int dirfd, const char *to) {
  const char *fifo = getenv("MENDRO_FAULT_PAUSE_FIFO");
  if (fifo == NULL || !Matches("MENDRO_FAULT_PAUSE", dirfd, to)) return;
  int fd = REAL(open)(fifo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  close(fd);
}

/* ---- rename ---- */

int rename(const char *from, const char *to) {
  KillPoint(kKillRename, AT_FDCWD, to);
  PausePoint(AT_FDCWD, to);
  if (Matches("MENDRO_FAULT_RENAME", AT_FDCWD, to)) {
    return Fail("MENDRO_FAULT_RENAME");
  }
  int rc = REAL(rename)(from, to);
  if (rc == 0) RecordRename(AT_FDCWD, from, AT_FDCWD, to);
  return rc;
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
  KillPoint(kKillRename, toDir, to);
  PausePoint(toDir, to);
  if (Matches("MENDRO_FAULT_RENAME", toDir, to)) {
    return Fail("MENDRO_FAULT_RENAME");
  }
  int rc = REAL(renameat)(fromDir, from, toDir, to);
  if (rc == 0) RecordRename(fromDir, from, toDir, to);
  return rc;
}

int renameat2(int fromDir, const char *from, int toDir, const char *to,
              unsigned int flags) {
  KillPoint(kKillRename, toDir, to);
  PausePoint(toDir, to);
  if (Matches("MENDRO_FAULT_RENAME", toDir, to)) {
    return Fail("MENDRO_FAULT_RENAME");
  }
  int rc = REAL(renameat2)(fromDir, from, toDir, to, flags);
  if (rc == 0) RecordRename(fromDir, from, toDir, to);
  return rc;
}

/* ---- a disk that fills up ---- */

static long long g_fullWritten; /* bytes written to matching files so far */

static int FdFillsUp(int fd) {
  const char *patterns = getenv("MENDRO_FAULT_FULL");
  if (patterns == NULL || *patterns == '\0') return 0;
  char path[PATH_MAX];
  return DescriptorPath(fd, path, sizeof path) != NULL &&
         MatchesOne(patterns, path);
}

/* Bytes left before the disk is full. */
static long long RoomLeft(void) {
  const char *after = getenv("MENDRO_FAULT_FULL_AFTER");
  long long limit = after != NULL ? atoll(after) : 0;
  return limit > g_fullWritten ? limit - g_fullWritten : 0;
}

ssize_t write(int fd, const void *data, size_t size) {
  const int fills = size > 0 && FdFillsUp(fd);
  if (fills) {
    long long room = RoomLeft();
    if (room == 0) {
      errno = ENOSPC;
      return -1;
    }
    if ((long long)size > room) size = (size_t)room;
  }
  const int recorded = size > 0 && FdRecorded(fd);
  const long long offset = recorded ? WriteOffset(fd) : 0;
  ssize_t n = REAL(write)(fd, data, size);
  if (fills && n > 0) g_fullWritten += n;
  if (recorded) RecordWrite(fd, offset, data, n);
  return n;
}

int ftruncate(int fd, off_t length) {
  int rc = REAL(ftruncate)(fd, length);
  if (rc == 0 && FdRecorded(fd)) {
    char numbers[32];
    snprintf(numbers, sizeof numbers, "%lld", (long long)length);
    RecordFd(kRecordTruncate, fd, numbers, NULL, 0);
  }
  return rc;
}

int ftruncate64(int fd, off64_t length) { return ftruncate(fd, (off_t)length); }

/* A stream on a file that fills up, or whose changes are recorded: its
 * bytes go through write above. */
struct FullStream {
  int fd;
  FILE *stream;
};

static struct FullStream *g_fullStreams[64];

static ssize_t FullStreamRead(void *cookie, char *buffer, size_t size) {
  return read(((struct FullStream *)cookie)->fd, buffer, size);
}

/* Writes what fits; a short count tells the stream that the rest failed. */
static ssize_t FullStreamWrite(void *cookie, const char *buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(((struct FullStream *)cookie)->fd, buffer + done,
                      size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += (size_t)n;
  }
  return (ssize_t)done;
}

static int FullStreamSeek(void *cookie, off64_t *offset, int whence) {
  off64_t at = lseek64(((struct FullStream *)cookie)->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

static int FullStreamClose(void *cookie) {
  struct FullStream *s = (struct FullStream *)cookie;
  for (size_t i = 0; i < sizeof g_fullStreams / sizeof g_fullStreams[0]; ++i) {
    if (g_fullStreams[i] == s) g_fullStreams[i] = NULL;
  }
  int rc = close(s->fd);
  free(s);
  return rc;
}

/* The open flags of a stdio mode that writes. */
static int FlagsOfMode(const char *mode) {
  int update = strchr(mode, '+') != NULL;
  int flags = update ? O_RDWR : O_WRONLY;
  if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  if (mode[0] == 'r') flags = O_RDWR;
  if (strchr(mode, 'e') != NULL) flags |= O_CLOEXEC;
  return flags;
}

/* Is a stream opened on `path` one whose bytes must pass through write? */
static int PathFillsUp(const char *path, const char *mode) {
  char full[PATH_MAX];
  return ModeWrites(mode) &&
         (Matches("MENDRO_FAULT_FULL", AT_FDCWD, path) ||
          (Recording() && Recorded(AbsolutePath(AT_FDCWD, path, full,
                                                sizeof full))));
}

/* A stream on `fd` whose writes run out of space; closes fd on failure. */
static FILE *FullStreamOnFd(int fd, const char *mode) {
  struct FullStream *s = malloc(sizeof *s);
  if (s == NULL) {
    close(fd);
    errno = ENOMEM;
    return NULL;
  }
  s->fd = fd;
  cookie_io_functions_t io = {FullStreamRead, FullStreamWrite, FullStreamSeek,
                              FullStreamClose};
  s->stream = fopencookie(s, mode, io);
  if (s->stream == NULL) {
    int error = errno;
    close(fd);
    free(s);
    errno = error;
    return NULL;
  }
  for (size_t i = 0; i < sizeof g_fullStreams / sizeof g_fullStreams[0]; ++i) {
    if (g_fullStreams[i] == NULL) {
      g_fullStreams[i] = s;
      break;
    }
  }
  return s->stream;
}

static FILE *OpenFullStream(const char *path, const char *mode) {
  int fd = RecordedOpen(AT_FDCWD, path, FlagsOfMode(mode), 0666);
  if (fd < 0) return NULL;
  return FullStreamOnFd(fd, mode);
}

/* The host layer opens binary streams with open and fdopen. */
FILE *fdopen(int fd, const char *mode) {
  if (ModeWrites(mode) && (FdFillsUp(fd) || FdRecorded(fd))) {
    return FullStreamOnFd(fd, mode);
  }
  return REAL(fdopen)(fd, mode);
}

static int FullStreamFd(FILE *stream) {
  for (size_t i = 0; i < sizeof g_fullStreams / sizeof g_fullStreams[0]; ++i) {
    if (g_fullStreams[i] != NULL && g_fullStreams[i]->stream == stream) {
      return g_fullStreams[i]->fd;
    }
  }
  return -1;
}

int fileno(FILE *stream) {
  int fd = FullStreamFd(stream);
  return fd >= 0 ? fd : REAL(fileno)(stream);
}

int fileno_unlocked(FILE *stream) {
  int fd = FullStreamFd(stream);
  return fd >= 0 ? fd : REAL(fileno_unlocked)(stream);
}

/* ---- open ---- */

static mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

static int OpenRefused(int dirfd, const char *path, int flags) {
  if (!OpensForWriting(flags)) {
    KillPoint(kKillOpenRead, dirfd, path);
    return 0;
  }
  KillPoint(kKillOpen, dirfd, path);
  return Matches("MENDRO_FAULT_OPEN", dirfd, path);
}

static int StreamOpenRefused(const char *path, const char *mode) {
  if (!ModeWrites(mode)) {
    KillPoint(kKillOpenRead, AT_FDCWD, path);
    return 0;
  }
  KillPoint(kKillOpen, AT_FDCWD, path);
  return Matches("MENDRO_FAULT_OPEN", AT_FDCWD, path);
}

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (OpenRefused(AT_FDCWD, path, flags)) return Fail("MENDRO_FAULT_OPEN");
  return RecordedOpen(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (OpenRefused(AT_FDCWD, path, flags)) return Fail("MENDRO_FAULT_OPEN");
  return RecordedOpen(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (OpenRefused(dirfd, path, flags)) return Fail("MENDRO_FAULT_OPEN");
  return RecordedOpen(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (OpenRefused(dirfd, path, flags)) return Fail("MENDRO_FAULT_OPEN");
  return RecordedOpen(dirfd, path, flags, mode);
}

/* The checked forms that _FORTIFY_SOURCE builds call. */
int __open_2(const char *path, int flags) {
  if (OpenRefused(AT_FDCWD, path, flags)) return Fail("MENDRO_FAULT_OPEN");
  return RecordedOpen(AT_FDCWD, path, flags, 0);
}

int __open64_2(const char *path, int flags) {
  if (OpenRefused(AT_FDCWD, path, flags)) return Fail("MENDRO_FAULT_OPEN");
  return RecordedOpen(AT_FDCWD, path, flags, 0);
}

int __openat_2(int dirfd, const char *path, int flags) {
  if (OpenRefused(dirfd, path, flags)) return Fail("MENDRO_FAULT_OPEN");
  return RecordedOpen(dirfd, path, flags, 0);
}

int __openat64_2(int dirfd, const char *path, int flags) {
  if (OpenRefused(dirfd, path, flags)) return Fail("MENDRO_FAULT_OPEN");
  return RecordedOpen(dirfd, path, flags, 0);
}

int creat(const char *path, mode_t mode) {
  if (OpenRefused(AT_FDCWD, path, O_CREAT)) return Fail("MENDRO_FAULT_OPEN");
  return RecordedOpen(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char *path, mode_t mode) {
  if (OpenRefused(AT_FDCWD, path, O_CREAT)) return Fail("MENDRO_FAULT_OPEN");
  return RecordedOpen(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

FILE *fopen(const char *path, const char *mode) {
  if (StreamOpenRefused(path, mode)) {
    Fail("MENDRO_FAULT_OPEN");
    return NULL;
  }
  if (PathFillsUp(path, mode)) return OpenFullStream(path, mode);
  return REAL(fopen)(path, mode);
}

FILE *fopen64(const char *path, const char *mode) {
  if (StreamOpenRefused(path, mode)) {
    Fail("MENDRO_FAULT_OPEN");
    return NULL;
  }
  if (PathFillsUp(path, mode)) return OpenFullStream(path, mode);
  return REAL(fopen64)(path, mode);
}

FILE *freopen(const char *path, const char *mode, FILE *stream) {
  if (StreamOpenRefused(path, mode)) {
    Fail("MENDRO_FAULT_OPEN");
    return NULL;
  }
  return REAL(freopen)(path, mode, stream);
}

FILE *freopen64(const char *path, const char *mode, FILE *stream) {
  if (StreamOpenRefused(path, mode)) {
    Fail("MENDRO_FAULT_OPEN");
    return NULL;
  }
  return REAL(freopen64)(path, mode, stream);
}

/* ---- unlink ---- */

int unlink(const char *path) {
  KillPoint(kKillUnlink, AT_FDCWD, path);
  if (Matches("MENDRO_FAULT_UNLINK", AT_FDCWD, path)) {
    return Fail("MENDRO_FAULT_UNLINK");
  }
  int rc = REAL(unlink)(path);
  if (rc == 0) RecordPath(kRecordUnlink, AT_FDCWD, path);
  return rc;
}

int unlinkat(int dirfd, const char *path, int flags) {
  KillPoint(kKillUnlink, dirfd, path);
  if (Matches("MENDRO_FAULT_UNLINK", dirfd, path)) {
    return Fail("MENDRO_FAULT_UNLINK");
  }
  int rc = REAL(unlinkat)(dirfd, path, flags);
  if (rc == 0) {
    RecordPath(flags & AT_REMOVEDIR ? kRecordRmdir : kRecordUnlink, dirfd, path);
  }
  return rc;
}

/* ---- folders (failed on request) and temporary files (recorded only) ---- */

int mkdir(const char *path, mode_t mode) {
  if (Matches("MENDRO_FAULT_MKDIR", AT_FDCWD, path)) return Fail("MENDRO_FAULT_MKDIR");
  int rc = REAL(mkdir)(path, mode);
  if (rc == 0) RecordPath(kRecordMkdir, AT_FDCWD, path);
  return rc;
}

int mkdirat(int dirfd, const char *path, mode_t mode) {
  if (Matches("MENDRO_FAULT_MKDIR", dirfd, path)) return Fail("MENDRO_FAULT_MKDIR");
  int rc = REAL(mkdirat)(dirfd, path, mode);
  if (rc == 0) RecordPath(kRecordMkdir, dirfd, path);
  return rc;
}

int rmdir(const char *path) {
  int rc = REAL(rmdir)(path);
  if (rc == 0) RecordPath(kRecordRmdir, AT_FDCWD, path);
  return rc;
}

/* glibc creates these files with calls of its own that are not seen.
 * Refused, like an open that creates, when the template matches. */
int mkstemp(char *pattern) {
  if (OpenRefused(AT_FDCWD, pattern, O_CREAT)) return Fail("MENDRO_FAULT_OPEN");
  int fd = REAL(mkstemp)(pattern);
  if (fd >= 0) RecordFd(kRecordCreate, fd, "", NULL, 0);
  return fd;
}

int mkstemp64(char *pattern) { return mkstemp(pattern); }

int mkostemp(char *pattern, int flags) {
  if (OpenRefused(AT_FDCWD, pattern, O_CREAT)) return Fail("MENDRO_FAULT_OPEN");
  int fd = REAL(mkostemp)(pattern, flags);
  if (fd >= 0) RecordFd(kRecordCreate, fd, "", NULL, 0);
  return fd;
}

/* ---- fsync ---- */

static int SyncRefused(int fd) {
  char path[PATH_MAX];
  const char *file = DescriptorPath(fd, path, sizeof path);
  KillPoint(kKillFsync, AT_FDCWD, file);
  return Matches("MENDRO_FAULT_FSYNC", AT_FDCWD, file);
}

/* A flush that succeeded, unless the recording is to leave it out. */
static void RecordSync(int fd) {
  char path[PATH_MAX];
  if (!Recording()) return;
  const char *file = DescriptorPath(fd, path, sizeof path);
  if (Matches("MENDRO_FAULT_RECORD_UNSYNCED", AT_FDCWD, file)) return;
  RecordFd(kRecordFsync, fd, "", NULL, 0);
}

int fsync(int fd) {
  if (SyncRefused(fd)) return Fail("MENDRO_FAULT_FSYNC");
  int rc = REAL(fsync)(fd);
  if (rc == 0) RecordSync(fd);
  return rc;
}

int fdatasync(int fd) {
  if (SyncRefused(fd)) return Fail("MENDRO_FAULT_FSYNC");
  int rc = REAL(fdatasync)(fd);
  if (rc == 0) RecordSync(fd);
  return rc;
}

/* ---- statvfs ---- */

/* The chosen free-byte figure for `path`, or -1 when there is none. */
static long long ChosenFreeBytes(const char *path) {
  const char *figure = getenv("MENDRO_FAULT_STATVFS_FREE");
  if (figure == NULL || *figure == '\0') return -1;
  const char *patterns = getenv("MENDRO_FAULT_STATVFS");
  if (patterns != NULL && *patterns != '\0' &&
      !Matches("MENDRO_FAULT_STATVFS", AT_FDCWD, path)) {
    return -1;
  }
  return atoll(figure);
}

/* The whole free space to report beside `bytes` for users: the chosen
 * f_bfree figure, never below `bytes`. */
static long long WholeFreeBytes(long long bytes) {
  const char *figure = getenv("MENDRO_FAULT_STATVFS_BFREE");
  long long whole = figure != NULL && *figure != '\0' ? atoll(figure) : bytes;
  return whole > bytes ? whole : bytes;
}

#define TELL_FREE_BYTES(buf, bytes)                                        \
  do {                                                                     \
    unsigned long long total =                                             \
        (unsigned long long)(buf)->f_blocks * (buf)->f_frsize;             \
    (buf)->f_frsize = 1;                                                   \
    (buf)->f_bavail = (unsigned long long)(bytes);                         \
    (buf)->f_bfree = (unsigned long long)WholeFreeBytes(bytes);            \
    (buf)->f_blocks = total > (unsigned long long)(bytes)                  \
                          ? total                                          \
                          : (unsigned long long)(bytes);                   \
  } while (0)

int statvfs(const char *path, struct statvfs *buf) {
  int rc = REAL(statvfs)(path, buf);
  long long bytes = ChosenFreeBytes(path);
  if (rc == 0 && bytes >= 0) TELL_FREE_BYTES(buf, bytes);
  return rc;
}

int statvfs64(const char *path, struct statvfs64 *buf) {
  int rc = REAL(statvfs64)(path, buf);
  long long bytes = ChosenFreeBytes(path);
  if (rc == 0 && bytes >= 0) TELL_FREE_BYTES(buf, bytes);
  return rc;
}

/* ---- close ---- */

/* The descriptor is released as always (Linux frees it whatever close
 * reports), and the error is reported, as after a write-back that failed. */
int close(int fd) {
  const char *patterns = getenv("MENDRO_FAULT_CLOSE");
  if (patterns == NULL || *patterns == '\0') return REAL(close)(fd);
  char path[PATH_MAX];
  int refused = DescriptorPath(fd, path, sizeof path) != NULL && MatchesOne(patterns, path);
  int rc = REAL(close)(fd);
  if (rc == 0 && refused) return Fail("MENDRO_FAULT_CLOSE");
  return rc;
}

/* ---- mode, owner and times ---- */

static int FdMatches(const char *variable, int fd) {
  char path[PATH_MAX];
  return DescriptorPath(fd, path, sizeof path) != NULL &&
         Matches(variable, AT_FDCWD, path);
}

int chmod(const char *path, mode_t mode) {
  if (Matches("MENDRO_FAULT_METADATA", AT_FDCWD, path)) {
    return Fail("MENDRO_FAULT_METADATA");
  }
  return REAL(chmod)(path, mode);
}

int fchmod(int fd, mode_t mode) {
  if (FdMatches("MENDRO_FAULT_METADATA", fd)) {
    return Fail("MENDRO_FAULT_METADATA");
  }
  return REAL(fchmod)(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (FdMatches("MENDRO_FAULT_METADATA", fd)) {
    return Fail("MENDRO_FAULT_METADATA");
  }
  return REAL(fchown)(fd, owner, group);
}

int utimensat(int dirfd, const char *path, const struct timespec times[2],
              int flags) {
  if (Matches("MENDRO_FAULT_METADATA", dirfd, path)) {
    return Fail("MENDRO_FAULT_METADATA");
  }
  return REAL(utimensat)(dirfd, path, times, flags);
}

int futimens(int fd, const struct timespec times[2]) {
  if (FdMatches("MENDRO_FAULT_METADATA", fd)) {
    return Fail("MENDRO_FAULT_METADATA");
  }
  return REAL(futimens)(fd, times);
}

/* ---- extended attributes ---- */

static int XattrRefused(const char *path) {
  return Matches("MENDRO_FAULT_XATTR", AT_FDCWD, path);
}

static int XattrRefusedFd(int fd) {
  return FdMatches("MENDRO_FAULT_XATTR", fd);
}

/* No extended attributes: ENOTSUP unless another error is chosen. */
static int FailXattr(void) {
  int error = ErrnoValue(getenv("MENDRO_FAULT_XATTR_ERRNO"));
  errno = error != 0 ? error : ENOTSUP;
  return -1;
}

ssize_t getxattr(const char *path, const char *name, void *value, size_t size) {
  if (XattrRefused(path)) return FailXattr();
  return REAL(getxattr)(path, name, value, size);
}

ssize_t lgetxattr(const char *path, const char *name, void *value, size_t size) {
  if (XattrRefused(path)) return FailXattr();
  return REAL(lgetxattr)(path, name, value, size);
}

ssize_t fgetxattr(int fd, const char *name, void *value, size_t size) {
  if (XattrRefusedFd(fd)) return FailXattr();
  return REAL(fgetxattr)(fd, name, value, size);
}

int setxattr(const char *path, const char *name, const void *value, size_t size, int flags) {
  if (XattrRefused(path)) return FailXattr();
  return REAL(setxattr)(path, name, value, size, flags);
}

int lsetxattr(const char *path, const char *name, const void *value, size_t size, int flags) {
  if (XattrRefused(path)) return FailXattr();
  return REAL(lsetxattr)(path, name, value, size, flags);
}

int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags) {
  if (XattrRefusedFd(fd)) return FailXattr();
  return REAL(fsetxattr)(fd, name, value, size, flags);
}

int removexattr(const char *path, const char *name) {
  if (XattrRefused(path)) return FailXattr();
  return REAL(removexattr)(path, name);
}

int lremovexattr(const char *path, const char *name) {
  if (XattrRefused(path)) return FailXattr();
  return REAL(lremovexattr)(path, name);
}

int fremovexattr(int fd, const char *name) {
  if (XattrRefusedFd(fd)) return FailXattr();
  return REAL(fremovexattr)(fd, name);
}

/* ---- read ---- */

/* Whether this read of `fd` is one to fail. Counts the reads of matching
 * files; the program is single-threaded. */
static int ReadRefused(int fd) {
  const char *patterns = getenv("MENDRO_FAULT_READ");
  if (patterns == NULL || *patterns == '\0') return 0;
  char path[PATH_MAX];
  if (DescriptorPath(fd, path, sizeof path) == NULL ||
      !MatchesOne(patterns, path)) {
    return 0;
  }
  static long reads = 0;
  ++reads;
  const char *nth = getenv("MENDRO_FAULT_READ_NTH");
  if (nth != NULL && *nth != '\0' && atol(nth) != reads) return 0;
  const char *log = getenv("MENDRO_FAULT_READ_LOG");
  if (log != NULL && *log != '\0') {
    int out = REAL(open)(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      size_t n = strlen(path);
      path[n] = '\n';
      ssize_t written = write(out, path, n + 1);
      (void)written;
      close(out);
    }
  }
  return 1;
}

ssize_t read(int fd, void *buffer, size_t size) {
  if (ReadRefused(fd)) return Fail("MENDRO_FAULT_READ");
  return REAL(read)(fd, buffer, size);
}

ssize_t pread(int fd, void *buffer, size_t size, off_t offset) {
  if (ReadRefused(fd)) return Fail("MENDRO_FAULT_READ");
  return REAL(pread)(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void *buffer, size_t size, off64_t offset) {
  if (ReadRefused(fd)) return Fail("MENDRO_FAULT_READ");
  return REAL(pread64)(fd, buffer, size, offset);
}

/* The checked forms that _FORTIFY_SOURCE builds call. */
ssize_t __read_chk(int fd, void *buffer, size_t size, size_t room) {
  (void)room;
  if (ReadRefused(fd)) return Fail("MENDRO_FAULT_READ");
  return REAL(read)(fd, buffer, size);
}

ssize_t __pread_chk(int fd, void *buffer, size_t size, off_t offset,
                    size_t room) {
  (void)room;
  if (ReadRefused(fd)) return Fail("MENDRO_FAULT_READ");
  return REAL(pread)(fd, buffer, size, offset);
}

ssize_t __pread64_chk(int fd, void *buffer, size_t size, off64_t offset,
                      size_t room) {
  (void)room;
  if (ReadRefused(fd)) return Fail("MENDRO_FAULT_READ");
  return REAL(pread64)(fd, buffer, size, offset);
}
