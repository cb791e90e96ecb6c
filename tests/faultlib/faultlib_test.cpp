// The preloaded fault library, seen through the host layer in a child
// process that runs with it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_drive.h"

namespace {

// Runs the probe with the library preloaded and `settings` ("NAME=value")
// added to the environment; returns what it printed, or "signal N" when a
// signal ended it.
std::string Probe(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& settings) {
  std::map<std::string, std::string> env = {{"LD_PRELOAD", MENDRO_FAULTLIB_PATH}};
  for (const std::string& s : settings) {
    const size_t eq = s.find('=');
    env[s.substr(0, eq)] = s.substr(eq + 1);
  }
  ProcessResult r = RunProcess(MENDRO_FAULT_PROBE, arguments, env, "");
  if (r.signal != 0) return "signal " + std::to_string(r.signal);
  std::string printed = r.output;
  if (!printed.empty() && printed.back() == '\n') printed.pop_back();
  return printed;
}

TEST(FaultLibrary, ReadFaultFailsTheChosenReadOfMatchingFiles) {
  TestDrive drive;
  drive.WriteFile("image.bin", "0123");
  drive.WriteFile("other.bin", "0123");
  const std::string image = drive.Host("image.bin");
  const std::string eio = std::to_string(EIO);
  const std::vector<std::string> every = {"MENDRO_FAULT_READ=*/image.bin",
                                          "MENDRO_FAULT_READ_ERRNO=EIO"};
  EXPECT_EQ(eio + " " + eio + " " + eio, Probe({"preads", image, "3"}, every));
  std::vector<std::string> second = every;
  second.push_back("MENDRO_FAULT_READ_NTH=2");
  second.push_back("MENDRO_FAULT_READ_LOG=" + drive.Host("failed.log"));
  EXPECT_EQ("ok " + eio + " ok", Probe({"preads", image, "3"}, second));
  EXPECT_EQ(image + "\n", drive.ReadFile("failed.log"));
  EXPECT_EQ("ok", Probe({"preads", image, "1"}, second));
  EXPECT_EQ(image + "\n", drive.ReadFile("failed.log")) << "no read failed";
  EXPECT_EQ("ok ok ok", Probe({"preads", drive.Host("other.bin"), "3"}, every));
}

TEST(FaultLibrary, RenameFaultRefusesCopyAndReplacementOfOneFile) {
  TestDrive drive;
  drive.WriteFile("Work/LUMNJADE.DLL", "new jade");
  drive.WriteFile("Work/LUMNAXIS.DLL", "new axis");
  drive.WriteFile("Lumenar/LUMNJADE.DLL", "old jade");
  drive.WriteFile("Lumenar/LUMNAXIS.DLL", "old axis");
  const std::vector<std::string> fault = {
      "MENDRO_FAULT_RENAME=*LUMENAR/LUMNJADE.DLL"};
  EXPECT_EQ("5", Probe({"copy", "C:\\WORK\\LUMNJADE.DLL",
                        "C:\\LUMENAR\\LUMNJADE.DLL"}, fault));
  EXPECT_EQ("5", Probe({"replace", "C:\\LUMENAR\\LUMNJADE.DLL",
                        "C:\\WORK\\LUMNJADE.DLL"}, fault));
  EXPECT_EQ("old jade", drive.ReadFile("Lumenar/LUMNJADE.DLL"));
  EXPECT_EQ("0", Probe({"copy", "C:\\WORK\\LUMNAXIS.DLL",
                        "C:\\LUMENAR\\LUMNAXIS.DLL"}, fault));
  EXPECT_EQ("new axis", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
  EXPECT_EQ((std::vector<std::string>{"LUMNAXIS.DLL", "LUMNJADE.DLL"}),
            drive.List("Lumenar"))
      << "no temporary file left";

  const std::vector<std::string> diskFull = {
      "MENDRO_FAULT_RENAME=*/lumnjade.dll", "MENDRO_FAULT_ERRNO=ENOSPC"};
  EXPECT_EQ("112", Probe({"copy", "C:\\WORK\\LUMNJADE.DLL",
                          "C:\\LUMENAR\\LUMNJADE.DLL"}, diskFull));
}

TEST(FaultLibrary, OpenAndUnlinkFaults) {
  TestDrive drive;
  drive.WriteFile("Lumenar/Mendro.Log", "log");
  // A text file replaced with "w" is written through its temporary file.
  const std::vector<std::string> fault = {
      "MENDRO_FAULT_OPEN=*.log:*.cmd.mendro-tmp", "MENDRO_FAULT_OPEN_ERRNO=EIO",
      "MENDRO_FAULT_UNLINK=*/Mendro.Log"};
  EXPECT_EQ(std::to_string(EIO),
            Probe({"open", "C:\\LUMENAR\\MENDRO.LOG", "a"}, fault));
  EXPECT_EQ(std::to_string(EIO),
            Probe({"open", "C:\\LUMENAR\\MENDRO2.CMD", "w"}, fault));
  EXPECT_EQ(std::to_string(EIO),
            Probe({"open", "C:\\LUMENAR\\MENDRO.LOG", "wb"}, fault));
  EXPECT_EQ("0", Probe({"open", "C:\\LUMENAR\\MENDRO.LOG", "rb"}, fault));
  EXPECT_EQ("0", Probe({"open", "C:\\LUMENAR\\OTHER.PAT", "wb"}, fault));
  EXPECT_EQ("5", Probe({"delete", "C:\\LUMENAR\\MENDRO.LOG"}, fault));
  EXPECT_EQ("log", drive.ReadFile("Lumenar/Mendro.Log"));
  EXPECT_EQ("0", Probe({"delete", "C:\\LUMENAR\\MENDRO.LOG"}, {}));
}

// The kind and the last field of each record, without the bytes of the
// writes: "create A.DLL.mendro-tmp", "write A.DLL.mendro-tmp" and so on,
// with the file names only.
std::vector<std::string> RecordedChanges(const std::string& record) {
  std::vector<std::string> changes;
  size_t at = 0;
  while (at < record.size()) {
    const size_t end = record.find('\n', at);
    const std::string line = record.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields[0] == "write") at += std::stoul(fields[3]);
    const std::string& path = fields.back();
    changes.push_back(fields[0] + " " + path.substr(path.rfind('/') + 1));
  }
  return changes;
}

TEST(FaultLibrary, RecordsEachChangeToMatchingFilesInOrder) {
  TestDrive drive;
  drive.WriteFile("NEW.DLL", "new");
  drive.WriteFile("Lumenar/LUMNAXIS.DLL", "old");
  const std::string record = drive.Host("changes.rec");
  const std::vector<std::string> args = {"copy", "C:\\NEW.DLL", "C:\\LUMENAR\\LUMNAXIS.DLL"};
  const std::vector<std::string> recording = {"MENDRO_FAULT_RECORD=" + record,
                                              "MENDRO_FAULT_RECORD_PATHS=*/Lumenar/*"};
  // A copy is written beside its target, flushed, and renamed over it.
  EXPECT_EQ("0", Probe(args, recording));
  EXPECT_EQ((std::vector<std::string>{"create LUMNAXIS.DLL.mendro-tmp",
                                      "write LUMNAXIS.DLL.mendro-tmp",
                                      "fsync LUMNAXIS.DLL.mendro-tmp",
                                      "rename LUMNAXIS.DLL"}),
            RecordedChanges(drive.ReadFile("changes.rec")));
  EXPECT_NE(drive.ReadFile("changes.rec").find("\t3\t"), std::string::npos)
      << "the write's length";
  // The chosen flush still happens but is left out of the record.
  std::vector<std::string> unsynced = recording;
  unsynced.push_back("MENDRO_FAULT_RECORD_UNSYNCED=*.mendro-tmp");
  unlink(record.c_str());
  EXPECT_EQ("0", Probe(args, unsynced));
  EXPECT_EQ((std::vector<std::string>{"create LUMNAXIS.DLL.mendro-tmp",
                                      "write LUMNAXIS.DLL.mendro-tmp",
                                      "rename LUMNAXIS.DLL"}),
            RecordedChanges(drive.ReadFile("changes.rec")));
}

TEST(FaultLibrary, KillsRightBeforeTheChosenCall) {
  TestDrive drive;
  drive.WriteFile("NEW.DLL", "new");
  drive.WriteFile("Lumenar/LUMNAXIS.DLL", "old");
  const std::vector<std::string> args = {"copy", "C:\\NEW.DLL",
                                         "C:\\LUMENAR\\LUMNAXIS.DLL"};
  // A copy renames once: killed at that rename, its target is untouched
  // and its temporary file is left behind.
  EXPECT_EQ("signal 9", Probe(args, {"MENDRO_FAULT_KILL=rename",
                                     "MENDRO_FAULT_KILL_AT=1"}));
  EXPECT_EQ("old", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
  EXPECT_TRUE(drive.Exists("Lumenar/LUMNAXIS.DLL.mendro-tmp"));
  EXPECT_EQ("0", Probe(args, {"MENDRO_FAULT_KILL=rename",
                              "MENDRO_FAULT_KILL_AT=2"}));
  EXPECT_EQ("new", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
  // Only calls on matching paths count, and only of the chosen kind.
  drive.WriteFile("Lumenar/LUMNAXIS.DLL", "old");
  EXPECT_EQ("0", Probe(args, {"MENDRO_FAULT_KILL=rename",
                              "MENDRO_FAULT_KILL_AT=1",
                              "MENDRO_FAULT_KILL_PATHS=*/OTHER.DLL"}));
  drive.WriteFile("Lumenar/LUMNAXIS.DLL", "old");
  EXPECT_EQ("signal 9", Probe(args, {"MENDRO_FAULT_KILL=fsync",
                                     "MENDRO_FAULT_KILL_AT=1",
                                     "MENDRO_FAULT_KILL_PATHS=*.mendro-tmp"}));
  EXPECT_EQ("old", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
  // Another signal in SIGKILL's place, here before the source is opened
  // for reading.
  EXPECT_EQ("signal 15", Probe(args, {"MENDRO_FAULT_KILL=open-read",
                                      "MENDRO_FAULT_KILL_AT=1",
                                      "MENDRO_FAULT_KILL_SIGNAL=TERM",
                                      "MENDRO_FAULT_KILL_PATHS=*/NEW.DLL"}));
  EXPECT_EQ("old", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
  // A name that is no kill point aborts the process at its first call
  // instead of letting it run on unkilled.
  EXPECT_EQ("signal 6", Probe(args, {"MENDRO_FAULT_KILL=renam", "MENDRO_FAULT_KILL_AT=1"}));
  EXPECT_EQ("old", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
}

TEST(FaultLibrary, FailsTheFlushOfAMatchingFile) {
  TestDrive drive;
  drive.WriteFile("NEW.DLL", "new");
  drive.WriteFile("Lumenar/LUMNAXIS.DLL", "old");
  EXPECT_EQ("29", Probe({"copy", "C:\\NEW.DLL", "C:\\LUMENAR\\LUMNAXIS.DLL"},
                        {"MENDRO_FAULT_FSYNC=*/LUMNAXIS.DLL.mendro-tmp",
                         "MENDRO_FAULT_FSYNC_ERRNO=EIO"}));
  EXPECT_EQ("old", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
  EXPECT_EQ(std::vector<std::string>{"LUMNAXIS.DLL"}, drive.List("Lumenar"));
}

// A file whose mode or times cannot be set: the layer's copy onto it fails
// and leaves its target as it was, and setting its attributes or its date
// changes nothing.
TEST(FaultLibrary, FailsSettingTheModeOrTimesOfAMatchingFile) {
  TestDrive drive;
  drive.WriteFile("NEW.DLL", "new");
  drive.WriteFile("Lumenar/LUMNAXIS.DLL", "old");
  const std::vector<std::string> fault = {"MENDRO_FAULT_METADATA=*/LUMNAXIS.DLL*"};
  EXPECT_EQ("5", Probe({"copy", "C:\\NEW.DLL", "C:\\LUMENAR\\LUMNAXIS.DLL"}, fault));
  EXPECT_EQ("old", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
  EXPECT_EQ(std::vector<std::string>{"LUMNAXIS.DLL"}, drive.List("Lumenar"));

  auto modeAndDate = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
    return std::make_pair(st.st_mode, st.st_mtime);
  };
  for (const char* op : {"readonly", "backdate"}) {
    SCOPED_TRACE(op);
    const std::string target = drive.Host("Lumenar/LUMNAXIS.DLL");
    const auto before = modeAndDate(target);
    EXPECT_EQ("5", Probe({op, "C:\\LUMENAR\\LUMNAXIS.DLL"}, fault));
    EXPECT_EQ(before, modeAndDate(target));
    // Another file is changed.
    const std::string other = drive.Host("NEW.DLL");
    const auto otherBefore = modeAndDate(other);
    EXPECT_EQ("0", Probe({op, "C:\\NEW.DLL"}, fault));
    EXPECT_NE(otherBefore, modeAndDate(other));
  }
}

// The probe waits at the FIFO right before its rename: opening the FIFO
// for writing tells that it arrived, closing it lets it go on.
TEST(FaultLibrary, PausesBeforeAMatchingRename) {
  TestDrive drive;
  drive.WriteFile("NEW.DLL", "new");
  drive.WriteFile("Lumenar/LUMNAXIS.DLL", "old");
  const std::string fifo = drive.Host("gate");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::string result;
  std::thread probe([&] {
    result = Probe({"copy", "C:\\NEW.DLL", "C:\\LUMENAR\\LUMNAXIS.DLL"},
                   {"MENDRO_FAULT_PAUSE=*/LUMNAXIS.DLL",
                    "MENDRO_FAULT_PAUSE_FIFO=" + fifo});
  });
  int gate = open(fifo.c_str(), O_WRONLY);  // returns once the probe waits
  EXPECT_GE(gate, 0);
  EXPECT_EQ("old", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
  close(gate);
  probe.join();
  EXPECT_EQ("0", result);
  EXPECT_EQ("new", drive.ReadFile("Lumenar/LUMNAXIS.DLL"));
}

// A disk that fills up after a chosen number of bytes: streams in text and
// binary mode and the layer's copy all meet the full disk, and exactly the
// bytes that fitted reach the file.
TEST(FaultLibrary, WritesRunOutOfSpaceOnChosenPaths) {
  TestDrive drive;
  const std::vector<std::string> full = {"MENDRO_FAULT_FULL=*/PATCHED/*",
                                         "MENDRO_FAULT_FULL_AFTER=1000"};
  for (const char* mode : {"wb", "w", "ab"}) {
    SCOPED_TRACE(mode);
    drive.MakeDir("Patched");
    drive.WriteFile("Patched/half.pat", "");
    EXPECT_EQ(std::to_string(ENOSPC),
              Probe({"write", "C:\\PATCHED\\HALF.PAT", mode, "5000"}, full));
    // Text mode stores line ends only; "x" bytes pass unchanged. A text
    // file replaced with "w" is never cut: it keeps its old bytes.
    EXPECT_EQ(std::string(mode) == "w" ? 0u : 1000u,
              drive.ReadFile("Patched/half.pat").size());
    EXPECT_EQ("0", Probe({"write", "C:\\PATCHED\\HALF.PAT", mode, "1000"},
                         full));
  }
  // Other paths keep their room.
  EXPECT_EQ("0", Probe({"write", "C:\\OTHER.PAT", "wb", "5000"}, full));
  EXPECT_EQ(5000u, drive.ReadFile("OTHER.PAT").size());

  // The layer's copy: the target keeps its old bytes, no temporary file stays.
  drive.WriteFile("big.dll", std::string(4000, 'n'));
  drive.WriteFile("Patched/big.dll", "old");
  EXPECT_EQ("112", Probe({"copy", "C:\\BIG.DLL", "C:\\PATCHED\\BIG.DLL"}, full));
  EXPECT_EQ("old", drive.ReadFile("Patched/big.dll"));
  EXPECT_EQ((std::vector<std::string>{"big.dll", "half.pat"}),
            drive.List("Patched"));
}

TEST(FaultLibrary, ChosenFreeBytes) {
  TestDrive drive;
  TestDrive other('D');
  const std::string onC = "MENDRO_FAULT_STATVFS=" + drive.root();
  for (const char* figure : {"5242880", "5242881", "0", "10000000000"}) {
    EXPECT_EQ(figure,
              Probe({"fsinfo", "3"},
                    {std::string("MENDRO_FAULT_STATVFS_FREE=") + figure, onC}));
  }
  // Other paths keep their real figure.
  EXPECT_NE("5242881", Probe({"fsinfo", "4"},
                             {"MENDRO_FAULT_STATVFS_FREE=5242881", onC}));
  EXPECT_EQ("error 15", Probe({"fsinfo", "5"}, {}));
}

}  // namespace
