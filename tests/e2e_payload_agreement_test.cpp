// rcbind and mendro judge a payload alike: over payloads damaged in every
// way the verdict knows (product/payload_verdict.h), generated from the
// sample payload with a fixed seed, `rcbind --list` passes exactly the
// payloads on which `mendro /C` says the update would apply, and refuses
// the others, on which mendro says that it is damaged; `mendro /U` and
// `mendro /R` then refuse with the same lines and change nothing, and
// rcbind refuses to bind the description of such a payload. The counts are
// printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/messages.h"
#include "tests/installation.h"
#include "tests/product/file_rows.h"
#include "tests/product/messages.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tools/exit_status.h"
#include "tvx/format.h"
#include "update/exit_status.h"

namespace fs = std::filesystem;

namespace {

const std::string kPayload = PAYLOAD_DIR;
const std::string kSource = PAYLOAD_SOURCE_DIR;

// One payload: how its description and its bound program differ from the
// sample's, and whether the verdict must pass it.
struct PayloadState {
  std::string name;
  bool sound = false;
  // Edits the copied description folder (patches put beside it win over
  // the build's).
  std::function<void(const std::string& dir)> describe = [](const std::string&) {};
  long twice = -1;  // an id bound a second time
  // Edits the bound program's bytes.
  std::function<void(std::string* exe)> edit;
};

std::string PatchOf(const FileRow& row) {
  return ReadHostFile(kPayload + "/" + BaseName(row.name) + ".PAT");
}

// Drop the description's line of id.
void DropLine(const std::string& dir, unsigned id) {
  std::string rc = ReadHostFile(dir + "/mendro.rc");
  const size_t at = rc.find("\nRESOURCE 256 " + std::to_string(id) + " ");
  ASSERT_NE(at, std::string::npos) << id;
  rc.erase(at + 1, rc.find('\n', at + 1) - at);
  WriteHostFile(dir + "/mendro.rc", rc);
}

void AddLine(const std::string& dir, unsigned id, const std::string& file) {
  WriteHostFile(dir + "/mendro.rc", ReadHostFile(dir + "/mendro.rc") + "RESOURCE 256 " +
                                        std::to_string(id) + " " + file + "\n");
}

void Put32(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = char(value >> (8 * i));
}

// The patch of row changed by edit, put beside the description.
std::function<void(const std::string&)> EditPatch(const FileRow& row,
                                                  std::function<void(std::string*)> edit) {
  return [&row, edit](const std::string& dir) {
    std::string patch = PatchOf(row);
    edit(&patch);
    WriteHostFile(dir + "/" + BaseName(row.name) + ".PAT", patch);
  };
}

// The payload's states: the sound one, and each kind of damage on rows
// and at cut points drawn with a fixed seed.
std::vector<PayloadState> GenerateStates() {
  std::mt19937 random(22);
  std::vector<const FileRow*> patched, unpatched;
  for (const FileRow& row : kFileRows) (row.patched() ? patched : unpatched).push_back(&row);
  auto pick = [&]() -> const FileRow& {
    return *patched[std::uniform_int_distribution<size_t>(0, patched.size() - 1)(random)];
  };
  std::vector<PayloadState> states;
  states.push_back({"sound", true});
  for (int i = 0; i < 3; ++i) {
    const FileRow& row = pick();
    states.push_back({"patch of " + std::string(row.name) + " removed", false,
                      [&row](const std::string& dir) { DropLine(dir, row.resourceId); }});
  }
  for (int i = 0; i < 2; ++i) {
    const FileRow& row = pick();
    PayloadState s{"patch of " + std::string(row.name) + " bound twice", false};
    s.twice = row.resourceId;
    states.push_back(s);
  }
  for (int i = 0; i < 4; ++i) {
    const FileRow& row = pick();
    const size_t size = PatchOf(row).size();
    const size_t cut = std::uniform_int_distribution<size_t>(1, size - 1)(random);
    states.push_back({"patch of " + std::string(row.name) + " cut to " + std::to_string(cut) + " of " +
                          std::to_string(size) + " bytes",
                      false, EditPatch(row, [cut](std::string* p) { p->resize(cut); })});
  }
  for (int i = 0; i < 2; ++i) {
    const FileRow& row = pick();
    states.push_back({"patch of " + std::string(row.name) + " claiming a 4 GiB NEW", false,
                      EditPatch(row, [](std::string* p) {
                        Put32(p, TVX_OFS_NEW_SIZE, 0xFFFFFFFFu);
                      })});
    states.push_back({"patch of " + std::string(row.name) + " with a password", false,
                      EditPatch(row, [](std::string* p) {
                        Put32(p, TVX_OFS_PASSWORD_CRC, 0x1234ABCDu);
                      })});
    states.push_back({"patch of " + std::string(row.name) + " recording NEW CRC 0", false,
                      EditPatch(row, [](std::string* p) { Put32(p, TVX_OFS_NEW_CRC, 0); })});
    std::string noise(std::uniform_int_distribution<size_t>(0, 300)(random), '\0');
    for (char& c : noise) c = char(random());
    states.push_back({"patch of " + std::string(row.name) + " no TVX file (" +
                          std::to_string(noise.size()) + " bytes)",
                      false, EditPatch(row, [noise](std::string* p) { *p = noise; })});
  }
  for (unsigned id : {1020u, 3001u, 10006u}) {
    const FileRow& row = pick();
    states.push_back({"a patch under the unknown id " + std::to_string(id), false,
                      [id, &row](const std::string& dir) {
                        AddLine(dir, id, BaseName(row.name) + ".PAT");
                      }});
  }
  if (!unpatched.empty()) {
    const FileRow& row = *unpatched.front();
    const FileRow& other = pick();
    states.push_back({"a patch for " + std::string(row.name) + ", which the table says has none", false,
                      [&row, &other](const std::string& dir) {
                        AddLine(dir, row.resourceId, BaseName(other.name) + ".PAT");
                      }});
  }
  states.push_back({"script bundle.cmd removed", false,
                    [](const std::string& dir) { DropLine(dir, 10005); }});
  // A second, blank anchor after the real one, in data the program never
  // reads as it runs (its debugging strings, else its compiler's note).
  PayloadState anchors{"a second, blank anchor", false};
  anchors.edit = [](std::string* exe) {
    size_t at = exe->find("GNU C++");
    if (at == std::string::npos) at = exe->find("GCC: (");
    ASSERT_NE(at, std::string::npos);
    std::string anchor = "\x7FMendroRcAnchor";
    anchor += '\x01';
    anchor.resize(40, '\0');
    exe->replace(at, anchor.size(), anchor);
  };
  states.push_back(anchors);
  return states;
}

class PayloadAgreementTest : public ::testing::Test {
 protected:
  // The state's program, bound from its description by the tests' own
  // binder, which judges nothing; its description folder in *dir.
  std::string Program(const PayloadState& s, int index, std::string* dir) {
    *dir = tmp_.path() + "/state" + std::to_string(index);
    fs::create_directories(*dir);
    fs::copy_file(kSource + "/mendro.rc", *dir + "/mendro.rc");
    fs::copy(kSource + "/scripts", *dir + "/scripts");
    s.describe(*dir);
    const std::string exe = *dir + "/mendro";
    std::vector<std::string> args = {"-I", kPayload};
    if (s.twice >= 0) args.insert(args.end(), {"--twice", std::to_string(s.twice)});
    args.insert(args.end(), {*dir + "/mendro.rc", MENDRO, exe});
    const ProcessResult bound = RunProcess(BIND_UNJUDGED, args, {}, "");
    EXPECT_EQ(bound.exitStatus, 0) << bound.errors;
    if (s.edit) {
      std::string bytes = ReadHostFile(exe);
      s.edit(&bytes);
      WriteHostFile(exe, bytes);
    }
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
  }
  ProcessResult Mendro(const std::string& exe, const std::vector<std::string>& args) {
    return RunProcess(exe, args,
                      {{"OS2_DRIVE_C", install_.drive()}, {"LIBPATH", "C:\\LUMENAR"}}, "");
  }
  // True when the installation is as it was made: every file the original,
  // no backup folder, no log.
  bool Untouched() const {
    for (const Revisions& r : Product())
      if (install_.Read(r.name) != r.original) return false;
    return !install_.Exists(LEVEL_NAME) && !install_.Exists("Mendro.Log");
  }

  TempDir tmp_;
  Installation install_;
};

const std::string kDamaged = "\nThis copy of mendro is damaged: ";

TEST_F(PayloadAgreementTest, RcbindListAndMendroGiveOneVerdict) {
  const std::vector<PayloadState> states = GenerateStates();
  int agreements = 0, bindsAgreeing = 0, binds = 0;
  for (size_t i = 0; i < states.size(); ++i) {
    const PayloadState& s = states[i];
    SCOPED_TRACE(s.name);
    std::string dir;
    const std::string exe = Program(s, int(i), &dir);

    const ProcessResult listed = RunProcess(RCBIND, {"--list", exe}, {}, "");
    const ProcessResult checked = Mendro(exe, {"/C"});
    const bool listPasses = listed.exitStatus == TOOL_EXIT_OK;
    const bool wouldApply = checked.exitStatus == EXIT_DONE &&
                            checked.output.find(MSG_WOULD_APPLY) != std::string::npos;
    const bool saysDamaged = checked.exitStatus == EXIT_FAILED &&
                             checked.output.find(kDamaged) != std::string::npos &&
                             checked.output.find(MSG_WOULD_NOT_APPLY) != std::string::npos;
    EXPECT_EQ(listPasses, s.sound) << listed.errors;
    EXPECT_EQ(wouldApply, s.sound) << checked.output;
    EXPECT_EQ(saysDamaged, !s.sound) << checked.output;
    if (listPasses == wouldApply && wouldApply != saysDamaged) ++agreements;
    EXPECT_TRUE(Untouched());

    if (!s.sound) {
      // The update refuses with the same lines, before anything is made.
      const ProcessResult updated = Mendro(exe, {"/U"});
      EXPECT_EQ(updated.exitStatus, EXIT_FAILED);
      const size_t from = checked.output.find(kDamaged);
      const std::string lines =
          from == std::string::npos
              ? "?"
              : checked.output.substr(from, checked.output.find(MSG_WOULD_NOT_APPLY) - from);
      EXPECT_NE(updated.output.find(lines + MSG_NOTHING_CHANGED), std::string::npos)
          << updated.output;
      EXPECT_TRUE(Untouched());
      // So does the undo, which knows the revisions by the patches.
      const ProcessResult undone = Mendro(exe, {"/R", "/U"});
      EXPECT_EQ(undone.exitStatus, EXIT_FAILED);
      EXPECT_NE(undone.output.find(lines + MSG_UNDO_REFUSED), std::string::npos)
          << undone.output;
      EXPECT_TRUE(Untouched());
    }
    // A state a description can say: rcbind binds it only when sound.
    if (s.twice < 0 && !s.edit) {
      ++binds;
      const std::string out = dir + "/bound";
      const ProcessResult bound =
          RunProcess(RCBIND, {"-I", kPayload, dir + "/mendro.rc", MENDRO, "-o", out}, {}, "");
      EXPECT_EQ(bound.exitStatus == TOOL_EXIT_OK, s.sound) << bound.errors;
      EXPECT_EQ(fs::exists(out), s.sound);
      bindsAgreeing += (bound.exitStatus == TOOL_EXIT_OK) == s.sound;
    }
  }
  std::printf("payload agreement: %zu states, %d agreements of rcbind --list and mendro /C; "
              "%d of %d bindings as the verdict says\n",
              states.size(), agreements, bindsAgreeing, binds);
  EXPECT_EQ(agreements, int(states.size()));
  EXPECT_EQ(bindsAgreeing, binds);
}

}  // namespace
