// Whole transcripts of typical runs of the shipped mendro, kept as literal
// text in tests/golden/ (progress dots left out, the level's names and the
// web address as @NAME@). The other tests build what they expect from the
// program's own table of texts; these are the ones that show a change to
// any text a user reads.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product/levels.h"
#include "tests/installation.h"
#include "tests/product/messages.h"
#include "update/exit_status.h"

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The golden file with this build's names filled in.
std::string Golden(const std::string& name) {
  std::ifstream in(std::string(GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << "no golden file " << name;
  std::string golden = Replace(text.str(), "@LEVEL_NAME@", LEVEL_NAME);
  golden = Replace(golden, "@PAYLOAD_LEVEL@", PAYLOAD_LEVEL);
  return Replace(golden, "@WEB_ADDRESS@", MENDRO_WEB_ADDRESS);
}

// On one fresh installation, in this order: check mode, the update asked
// and answered "y", then the undo without asking. Each prints its golden
// transcript and nothing on standard error, and ends with exit status 0.
TEST(TranscriptTest, TypicalRunsPrintTheirGoldenTranscripts) {
  Installation inst;
  const struct {
    const char* golden;
    std::vector<std::string> args;
    const char* input;
  } runs[] = {
      {"check.txt", {"/C"}, ""},
      {"update.txt", {}, "y"},
      {"undo.txt", {"/R", "/U"}, ""},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.golden);
    const ProcessResult r = inst.RunWith(run.args, {}, run.input);
    EXPECT_EQ(WithoutDots(r.output), Golden(run.golden));
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.exitStatus, EXIT_DONE);
    // The update's own section of the log, before the undo adds its own.
    if (std::string(run.golden) == "update.txt") {
      EXPECT_EQ(inst.Log(), CrLf(Golden("update.log")));
    }
  }
}

}  // namespace
