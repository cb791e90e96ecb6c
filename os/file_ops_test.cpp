/*
 * Exercises the copy, replace, delete and directory calls on OS/2 paths and then checks both the
 * result code and what the host directory holds afterwards. Most tests start from a fresh
 * TestDrive, put files there by host path and call through "C:\\" names in another case, so name
 * lookup is tested along with each call. Modules in use are modelled by child processes: one holds
 * a flock, one runs a copied executable. The final directory listings matter as much as the codes,
 * since a temporary file left by a failed copy shows up only there.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "os/file_copy.h"
#include "os/os2.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_drive.h"
#include "tests/support/tmpfs_mount.h"

namespace {

// Clears the write bits of owner, group and others. ASSERT_EQ in a helper leaves only the helper,
// so a failed chmod marks the test failed but does not stop it.
void MakeReadOnly(const std::string& path) {
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
}

// Another process holding a shared flock on a file, as a process that has
// the module loaded does, until the object goes.
class FlockHolder {
 public:
  // Two pipes keep the processes in step: the child sends '1' or '0' on `ready` once it has tried
  // the lock, then blocks on `release` until the parent closes its end. If a pipe cannot be made,
  // pid_ stays -1 and the destructor has nothing to do.
  explicit FlockHolder(const std::string& path) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // Without this the child would itself hold the write end open, its read would never see the
      // end of input, and the destructor would wait for ever.
      close(release[1]);
      int fd = open(path.c_str(), O_RDONLY);
      // A shared lock is enough to make the LOCK_EX probe in FileInUse fail with EWOULDBLOCK.
      char c = (fd >= 0 && flock(fd, LOCK_SH) == 0) ? '1' : '0';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      (void)!read(release[0], &c, 1);
      // Ending the process drops the lock; _exit does so without running the exit handlers
      // inherited from the test process.
      _exit(0);
    }
    // With the parent's write end closed, a child that dies early, or a fork that failed, gives
    // end of input below instead of a hang, and held_ stays false.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char c = '0';
    held_ = read(ready[0], &c, 1) == 1 && c == '1';
    close(ready[0]);
  }
  ~FlockHolder() {
    // The close must come before the wait, because it is what ends the child's read.
    if (pid_ > 0) {
      close(release_);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST(DosCopy, CopiesContentTimesAndAttributes) {
  TestDrive drive;
  drive.WriteFile("Work/lumnaxis.dll", "new module bytes");
  drive.WriteFile("Lumenar/LUMNAXIS.DLL", "old");
  std::string source = drive.Host("Work/lumnaxis.dll");
  // Both times have a nanosecond part, so a copy that kept whole seconds only would fail below.
  // They are set after the file is written, as writing moves the modification time.
  struct timespec times[2] = {{1000000000, 111}, {1100000001, 222}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, source.c_str(), times, 0));
  ASSERT_EQ(0, setxattr(source.c_str(), "user.DOSATTRIB", "0x22", 4, 0));

  ASSERT_EQ(NO_ERROR, DosCopy("C:\\WORK\\LUMNAXIS.DLL",
                              "C:\\lumenar\\lumnaxis.dll", DCPY_EXISTING));
  EXPECT_EQ("new module bytes", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
  EXPECT_EQ(std::vector<std::string>{"LUMNAXIS.DLL"},
            drive.List("Lumenar"))
      << "existing name kept, no temporary file left";
  struct stat st;
  ASSERT_EQ(0, stat(drive.Host("Lumenar/LUMNAXIS.DLL").c_str(), &st));
  EXPECT_EQ(1100000001, st.st_mtim.tv_sec);
  EXPECT_EQ(222, st.st_mtim.tv_nsec);
  FILESTATUS3 info;
  ASSERT_EQ(NO_ERROR, DosQueryPathInfo("C:\\LUMENAR\\LUMNAXIS.DLL",
                                       FIL_STANDARD, &info, sizeof info));
  // The attribute text 0x22 set on the source is 0x02 (hidden) plus 0x20 (archived).
  EXPECT_EQ(FILE_HIDDEN | FILE_ARCHIVED, info.attrFile);

  // A new target gets the case asked for; a read-only source gives a
  // read-only copy.
  MakeReadOnly(source);
  ASSERT_EQ(NO_ERROR, DosCopy("C:\\WORK\\LUMNAXIS.DLL",
                              "C:\\Lumenar\\Mendro15.2", DCPY_EXISTING));
  ASSERT_EQ(0, stat(drive.Host("Lumenar/Mendro15.2").c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 0222);
}

// A missing directory is reported by side: ERROR_FILE_NOT_FOUND for the source,
// ERROR_PATH_NOT_FOUND for the target.
TEST(DosCopy, Refusals) {
  TestDrive drive;
  drive.WriteFile("src.dat", "source");
  drive.WriteFile("exists.dat", "old");
  drive.WriteFile("ro.dat", "read-only");
  MakeReadOnly(drive.Host("ro.dat"));
  drive.MakeDir("Dir");
  ASSERT_EQ(0, mkfifo(drive.Host("PIPE.DAT").c_str(), 0600));
  struct Case {
    const char* source;
    const char* target;
    // 0 leaves out DCPY_EXISTING, which alone makes CheckOverwrite refuse a target that exists.
    ULONG options;
    APIRET result;
  } cases[] = {
      {"C:\\MISSING.DAT", "C:\\T.DAT", DCPY_EXISTING, ERROR_FILE_NOT_FOUND},
      {"C:\\NODIR\\SRC.DAT", "C:\\T.DAT", DCPY_EXISTING, ERROR_FILE_NOT_FOUND},
      {"C:\\SRC.DAT", "C:\\NODIR\\T.DAT", DCPY_EXISTING, ERROR_PATH_NOT_FOUND},
      {"C:\\SRC.DAT", "C:\\DIR", DCPY_EXISTING, ERROR_ACCESS_DENIED},
      {"C:\\SRC.DAT", "C:\\EXISTS.DAT", 0, ERROR_ACCESS_DENIED},
      {"C:\\SRC.DAT", "C:\\RO.DAT", DCPY_EXISTING, ERROR_ACCESS_DENIED},
      {"C:\\DIR", "C:\\T.DAT", DCPY_EXISTING, ERROR_ACCESS_DENIED},
      // The source is judged before the target: one that is not a regular
      // file is refused as such, whatever the target.
      {"C:\\DIR", "C:\\NODIR\\T.DAT", DCPY_EXISTING, ERROR_ACCESS_DENIED},
      {"C:\\DIR", "Y:\\T.DAT", DCPY_EXISTING, ERROR_ACCESS_DENIED},
      {"C:\\PIPE.DAT", "C:\\NODIR\\T.DAT", DCPY_EXISTING, ERROR_ACCESS_DENIED},
      {"Y:\\SRC.DAT", "C:\\T.DAT", DCPY_EXISTING, ERROR_INVALID_DRIVE},
      {"C:\\SRC.DAT", "Y:\\T.DAT", DCPY_EXISTING, ERROR_INVALID_DRIVE},
  };
  // The ERROR_INVALID_DRIVE rows need Y: to have no mapping, whatever the environment of the test
  // run says.
  ScopedEnv driveY("OS2_DRIVE_Y", nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
    EXPECT_EQ(c.result, DosCopy(c.source, c.target, c.options));
  }
  EXPECT_EQ("old", drive.ReadFile("exists.dat"));
  EXPECT_EQ("read-only", drive.ReadFile("ro.dat"));
  EXPECT_FALSE(drive.Exists("T.DAT"));
  // The five are src.dat, exists.dat, ro.dat, Dir and PIPE.DAT.
  EXPECT_EQ(5u, drive.List("").size()) << "no temporary file left";
}

TEST(MountedDosCopy, DiskFullKeepsTheOldTargetAndLeavesNoTemporaryFile) {
  TestDrive drive;
  TestDrive small('D');
  // Mounted before BIG.DAT is written, since a mount hides what the directory held. The 200 KiB
  // source cannot fit in 64 KiB, so the copy fails while writing content, before the rename that
  // would replace the target.
  TmpfsMount tmpfs(small.root(), 64 * 1024);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  drive.WriteFile("big.dat", std::string(200 * 1024, 'b'));
  small.WriteFile("BIG.DAT", "old content");
  EXPECT_EQ(ERROR_DISK_FULL, DosCopy("C:\\BIG.DAT", "D:\\BIG.DAT",
                                     DCPY_EXISTING));
  EXPECT_EQ("old content", small.ReadFile("BIG.DAT"));
  EXPECT_EQ(std::vector<std::string>{"BIG.DAT"}, small.List(""));
}

// A copy cut short leaves its temporary file under the one name it has for
// its target; the next copy to that target replaces it, and never writes
// through a link found under that name.
TEST(DosCopy, ReplacesTheLeftoverOfACopyCutShort) {
  TestDrive drive;
  drive.WriteFile("new.dat", "new");
  drive.WriteFile("outside.dat", "keep");
  drive.WriteFile("Lumenar/TARGET.DAT", "old");
  drive.WriteFile("Lumenar/TARGET.DAT.mendro-tmp", "torn");
  // If the copy opened this leftover as it stands, "new" would be written through the link into
  // outside.dat.
  ASSERT_EQ(0, symlink(drive.Host("outside.dat").c_str(),
                       drive.Host("Lumenar/OTHER.DAT.mendro-tmp").c_str()));

  ASSERT_EQ(NO_ERROR, DosCopy("C:\\NEW.DAT", "C:\\LUMENAR\\TARGET.DAT",
                              DCPY_EXISTING));
  ASSERT_EQ(NO_ERROR, DosCopy("C:\\NEW.DAT", "C:\\LUMENAR\\OTHER.DAT",
                              DCPY_EXISTING));
  EXPECT_EQ("new", drive.ReadFile("Lumenar/TARGET.DAT"));
  EXPECT_EQ("new", drive.ReadFile("Lumenar/OTHER.DAT"));
  EXPECT_EQ("keep", drive.ReadFile("outside.dat"));
  // Each temporary file was renamed to its target, so neither leftover name remains.
  EXPECT_EQ((std::vector<std::string>{"OTHER.DAT", "TARGET.DAT"}),
            drive.List("Lumenar"));
}

// CopyIntoPlace in a child process, so that a copy blocked on a FIFO ends
// the test instead of hanging it: the result, or -1 when the child has not
// ended within ten seconds.
long CopyIntoPlaceInChild(const std::string& source, const std::string& target) {
  pid_t pid = fork();
  // An exit status keeps only eight bits: a result of 256 would arrive as 0 and pass for NO_ERROR,
  // so larger values are capped at 255.
  if (pid == 0) _exit(int(std::min<APIRET>(CopyIntoPlace(source, target), 255)));
  if (pid < 0) return -1;
  int status = 0;
  // 1000 rounds of 10000 microseconds make the ten seconds.
  for (int waited = 0; waited < 1000; ++waited) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// A source put in a file's place after it was looked up, a directory or a
// FIFO without a writer (read from, it would look like an empty file), is
// refused at once: the target keeps its content and no temporary file is
// left.
TEST(CopyIntoPlace, RefusesASourceThatIsNotARegularFile) {
  TestDrive drive;
  drive.MakeDir("Dir");
  ASSERT_EQ(0, mkfifo(drive.Host("PIPE.DAT").c_str(), 0600));
  drive.WriteFile("Lumenar/TARGET.DAT", "old");
  for (const char* source : {"Dir", "PIPE.DAT"}) {
    SCOPED_TRACE(source);
    // Host paths go straight to CopyIntoPlace, past the ResolveSourceFile check that DosCopy makes
    // first, so its own fstat check has to refuse them.
    EXPECT_EQ(long(ERROR_ACCESS_DENIED),
              CopyIntoPlaceInChild(drive.Host(source), drive.Host("Lumenar/TARGET.DAT")));
    EXPECT_EQ("old", drive.ReadFile("Lumenar/TARGET.DAT"));
    EXPECT_EQ(std::vector<std::string>{"TARGET.DAT"}, drive.List("Lumenar"));
  }
}

TEST(DosDelete, FilesOnlyAndNotReadOnly) {
  TestDrive drive;
  drive.WriteFile("a.dat", "a");
  drive.WriteFile("ro.dat", "r");
  MakeReadOnly(drive.Host("ro.dat"));
  drive.MakeDir("Dir");
  EXPECT_EQ(NO_ERROR, DosDelete("C:\\A.DAT"));
  EXPECT_FALSE(drive.Exists("a.dat"));
  // The directory still exists, so only the file is missing; in the next call the directory is
  // missing too and the code changes.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DosDelete("C:\\A.DAT"));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, DosDelete("C:\\NODIR\\A.DAT"));
  // The host would let a 0444 file be unlinked, as that takes write permission on the directory;
  // the refusal comes from IsReadOnly.
  EXPECT_EQ(ERROR_ACCESS_DENIED, DosDelete("C:\\RO.DAT"));
  EXPECT_TRUE(drive.Exists("ro.dat"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, DosDelete("C:\\DIR"));
  EXPECT_TRUE(drive.Exists("Dir"));
}

TEST(ModulesInUse, HeldFlockRefusesCopyAndDeleteButNotReplacement) {
  TestDrive drive;
  drive.WriteFile("Lumenar/lumnjade.dll", "old jade");
  drive.WriteFile("Work/LUMNJADE.DLL", "new jade");
  FlockHolder holder(drive.Host("Lumenar/lumnjade.dll"));
  ASSERT_TRUE(holder.held());
  // The holder's view of the old file, from this process.
  int oldFd = open(drive.Host("Lumenar/lumnjade.dll").c_str(), O_RDONLY);
  ASSERT_GE(oldFd, 0);

  EXPECT_EQ(ERROR_SHARING_VIOLATION,
            DosCopy("C:\\WORK\\LUMNJADE.DLL", "C:\\LUMENAR\\LUMNJADE.DLL",
                    DCPY_EXISTING));
  EXPECT_EQ(ERROR_SHARING_VIOLATION, DosDelete("C:\\LUMENAR\\LUMNJADE.DLL"));
  // Cleared so that the ETXTBSY below can only come from this open. Mode "wb" would empty the
  // file, so the content check after it shows that the refusal came first.
  errno = 0;
  EXPECT_EQ(nullptr, OsFileOpen("C:\\LUMENAR\\LUMNJADE.DLL", "wb"));
  EXPECT_EQ(ETXTBSY, errno);
  EXPECT_EQ("old jade", drive.ReadFile("Lumenar/lumnjade.dll"));

  // The rename gives the name to a new file and leaves the locked one untouched, which is why no
  // in-use check is needed here.
  ASSERT_EQ(NO_ERROR, DosReplaceModule("C:\\LUMENAR\\LUMNJADE.DLL",
                                       "C:\\WORK\\LUMNJADE.DLL", nullptr));
  EXPECT_EQ("new jade", drive.ReadFile("Lumenar/lumnjade.dll"));
  EXPECT_EQ("new jade", drive.ReadFile("Work/LUMNJADE.DLL"));
  char buffer[16] = {};
  // Eight bytes is the length of "old jade"; the zeroed rest of the buffer ends the string for the
  // comparison.
  ASSERT_EQ(8, pread(oldFd, buffer, sizeof buffer, 0));
  EXPECT_STREQ("old jade", buffer);
  close(oldFd);
  EXPECT_EQ(1u, drive.List("Lumenar").size())
      << "one file, no temporary file";
}

TEST(ModulesInUse, RunningExecutableRefusesCopyAndDelete) {
  TestDrive drive;
  drive.WriteFile("other.dat", "x");
  std::string exe = drive.Host("SLEEPER.EXE");
  // The copy carries the permission bits, so the result can be executed.
  ASSERT_EQ(NO_ERROR, DosCopy("/bin/sleep", "C:\\SLEEPER.EXE", DCPY_EXISTING));
  // The child's end of the pipe closes on exec: end of input on ours means
  // the executable runs; bytes mean the exec failed.
  int ready[2];
  ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    execl(exe.c_str(), "SLEEPER.EXE", "30", static_cast<char*>(nullptr));
    const char failed = 'x';
    ssize_t ignored = write(ready[1], &failed, 1);
    (void)ignored;
    _exit(127);
  }
  ASSERT_GT(child, 0);
  // The parent's own write end would otherwise keep the read below from ever reaching end of
  // input.
  close(ready[1]);
  char byte;
  ssize_t got;
  do {
    got = read(ready[0], &byte, 1);
  } while (got < 0 && errno == EINTR);
  close(ready[0]);
  EXPECT_EQ(0, got) << "the exec failed";
  // The child sleeps for 30 seconds, so it is still running here, and opening its file for writing
  // fails with ETXTBSY.
  EXPECT_EQ(ERROR_SHARING_VIOLATION, DosDelete("C:\\SLEEPER.EXE"));
  EXPECT_EQ(ERROR_SHARING_VIOLATION,
            DosCopy("C:\\OTHER.DAT", "C:\\SLEEPER.EXE", DCPY_EXISTING));
  EXPECT_EQ(NO_ERROR,
            DosReplaceModule("C:\\SLEEPER.EXE", "C:\\OTHER.DAT", nullptr));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ("x", drive.ReadFile("SLEEPER.EXE"));
}

TEST(DosReplaceModule, ReplacesReadOnlyModuleWithNewAttributes) {
  TestDrive drive;
  drive.WriteFile("Lumenar/LUMNCORE.DLL", "old core");
  MakeReadOnly(drive.Host("Lumenar/LUMNCORE.DLL"));
  drive.WriteFile("Work/LUMNCORE.DLL", "new core");
  ASSERT_EQ(NO_ERROR, DosReplaceModule("C:\\LUMENAR\\LUMNCORE.DLL",
                                       "C:\\WORK\\LUMNCORE.DLL", nullptr));
  EXPECT_EQ("new core", drive.ReadFile("Lumenar/LUMNCORE.DLL"));
  FILESTATUS3 info;
  ASSERT_EQ(NO_ERROR, DosQueryPathInfo("C:\\LUMENAR\\LUMNCORE.DLL",
                                       FIL_STANDARD, &info, sizeof info));
  // Attributes come from the new module, so the read-only state of the old one is gone.
  EXPECT_EQ(FILE_NORMAL, info.attrFile);

  // With a backup name the old module is kept there first.
  drive.WriteFile("Work/LUMNCORE.DLL", "newer core");
  ASSERT_EQ(NO_ERROR,
            DosReplaceModule("C:\\LUMENAR\\LUMNCORE.DLL",
                             "C:\\WORK\\LUMNCORE.DLL", "C:\\WORK\\CORE.BAK"));
  EXPECT_EQ("newer core", drive.ReadFile("Lumenar/LUMNCORE.DLL"));
  // The backup is taken before the replacement, so it holds the module put there by the first
  // call.
  EXPECT_EQ("new core", drive.ReadFile("Work/CORE.BAK"));
}

TEST(DosReplaceModule, Refusals) {
  TestDrive drive;
  drive.WriteFile("new.dll", "n");
  drive.MakeDir("Dir");
  // OLD.DLL is missing as well, but that is allowed; the code is about the new module, which is
  // resolved first.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            DosReplaceModule("C:\\OLD.DLL", "C:\\MISSING.DLL", nullptr));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND,
            DosReplaceModule("C:\\NODIR\\OLD.DLL", "C:\\NEW.DLL", nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            DosReplaceModule("C:\\DIR", "C:\\NEW.DLL", nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            DosReplaceModule("C:\\OLD.DLL", "C:\\DIR", nullptr));
  EXPECT_EQ(2u, drive.List("").size());
}

TEST(Directories, CreateAndDeleteOnlyEmpty) {
  TestDrive drive;
  EXPECT_EQ(NO_ERROR, DosCreateDir("C:\\Mendro15.2", nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, DosCreateDir("C:\\MENDRO15.2", nullptr));
  EXPECT_EQ(NO_ERROR, DosCreateDir("C:\\MENDRO15.2\\PATCHED", nullptr));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, DosCreateDir("C:\\NO\\PATCHED", nullptr));
  EXPECT_TRUE(drive.Exists("Mendro15.2/PATCHED"));

  EXPECT_EQ(ERROR_ACCESS_DENIED, DosDeleteDir("C:\\MENDRO15.2"));
  EXPECT_EQ(NO_ERROR, DosDeleteDir("C:\\mendro15.2\\patched"));
  // Unlike DosDelete, a missing last component is ERROR_PATH_NOT_FOUND even when its parent
  // exists.
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, DosDeleteDir("C:\\MENDRO15.2\\PATCHED"));
  EXPECT_EQ(NO_ERROR, DosDeleteDir("C:\\MENDRO15.2"));
  EXPECT_TRUE(drive.List("").empty());
  // The drive's root stays, however it is named.
  EXPECT_EQ(ERROR_ACCESS_DENIED, DosDeleteDir("C:\\"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, DosDeleteDir("C:\\SUB\\..\\.."));
  struct stat st;
  // The root is empty by now, so an rmdir that reached it could have succeeded.
  EXPECT_EQ(0, stat(drive.root().c_str(), &st));
}

}  // namespace
