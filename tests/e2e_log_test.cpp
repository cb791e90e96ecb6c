// The shipped mendro's log follows its name: a Mendro.Log renamed or
// deleted while the run goes on is followed by a new one that holds the
// rest of the run, and the run's transcript and files are the clean run's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/installation.h"
#include "tests/product/messages.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "update/exit_status.h"

namespace fs = std::filesystem;

namespace {

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs mendro /U, stopped right before its first replacement; there
// `midRun` is called with the installation's host directory, then the run
// goes on to its end.
ProcessResult RunWithAStop(const Installation& inst,
                           void (*midRun)(const std::string& dir)) {
  TempDir gates;
  const std::string gate = gates.path() + "/first-replacement";
  EXPECT_EQ(mkfifo(gate.c_str(), 0600), 0);
  ProcessResult result;
  std::atomic<bool> done{false};
  std::thread run([&] {
    result = inst.Run({{"MENDRO_FAULT_PAUSE", inst.dir() + "/LUMNAXIS.DLL"},
                       {"MENDRO_FAULT_PAUSE_FIFO", gate}});
    done = true;
  });
  int held = -1;
  while ((held = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && !done)
    usleep(10000);
  EXPECT_GE(held, 0) << "the run never reached its first replacement";
  if (held >= 0) {
    midRun(inst.dir());
    close(held);  // the run goes on
  }
  run.join();
  return result;
}

// The log moved away mid-run: the moved file keeps what was logged before
// (or is gone), Mendro.Log holds the rest, and the two together are the
// clean run's log.
TEST(LogFollowsItsNameTest, ALogMovedAwayMidRunIsFollowedByANewOne) {
  ASSERT_EQ(CleanRuns().update.exitStatus, EXIT_DONE);
  const std::string cleanLog = CleanRuns().updateLog;
  struct Case {
    const char* name;
    void (*moveAway)(const std::string& dir);
    bool kept;  // the moved file still holds the head of the log
  };
  const Case cases[] = {
      {"renamed",
       [](const std::string& dir) { fs::rename(dir + "/Mendro.Log", dir + "/OLD.LOG"); },
       true},
      {"deleted", [](const std::string& dir) { fs::remove(dir + "/Mendro.Log"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    ProcessResult run = RunWithAStop(inst, c.moveAway);
    EXPECT_EQ(run.exitStatus, EXIT_DONE);
    EXPECT_EQ(run.output, CleanRuns().update.output);
    EXPECT_EQ(Unfinished(inst), std::vector<std::string>{});

    const std::string rest = inst.Log();
    ASSERT_FALSE(rest.empty()) << "nothing logged after the log was moved away";
    ASSERT_LE(rest.size(), cleanLog.size());
    // The rest of the run, without a header of its own.
    EXPECT_EQ(rest, cleanLog.substr(cleanLog.size() - rest.size()));
    const std::string head = MaskTimestamps(ReadHostFile(inst.dir() + "/OLD.LOG"));
    if (c.kept) {
      EXPECT_EQ(head + rest, cleanLog) << "head:\n" << head << "\nrest:\n" << rest;
    } else {
      EXPECT_FALSE(fs::exists(inst.dir() + "/OLD.LOG"));
    }
  }
}

}  // namespace
