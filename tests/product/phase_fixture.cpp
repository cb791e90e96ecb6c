/*
 * Gives the phase tests a temporary drive C:, a fresh run state and a payload served from memory.
 * SetUp() wraps the current OS/2 host in a TestPayloadHost and installs it, so the phases'
 * resource calls are answered from g_resources while other calls go on to the wrapped host. Tests
 * fill that map through the functions below, and g_held counts the copies handed out and not yet
 * freed.
 */
#include "tests/product/phase_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "console/log.h"
#include "os/host_seam.h"
#include "os/os2.h"
#include "os/own_module.h"
#include "phases/file_table.h"
#include "phases/resource_export.h"
#include "tvx/testing/patch_encoder.h"

// ---- The payload of the tests --------------------------------------------
//
// The phases reach the payload only through the three resource calls; a
// host that serves them from memory shows every way an export can go.

namespace {

struct TestResource {
  std::string bytes;
  bool loadable = true;
};
std::map<uint32_t, TestResource> g_resources;
// ClearTestResources() leaves this count alone, so a copy that one test never frees still shows in
// the next test of the same process.
int g_held = 0;

}  // namespace

void SetTestResource(uint32_t id, const std::string& bytes) {
  g_resources[id] = TestResource{bytes, true};
}

// The size query succeeds and the load then fails with ERROR_INVALID_RESOURCE, which takes an
// export past its first call before it goes wrong.
void SetUnloadableTestResource(uint32_t id, uint32_t size) {
  g_resources[id] = TestResource{std::string(size, '\0'), false};
}

void ClearTestResources() { g_resources.clear(); }

int HeldTestResources() { return g_held; }

namespace {

// Serves the resource calls from the test payload; everything else goes to
// the host it wraps.
class TestPayloadHost : public Os2HostWrapper {
 public:
  explicit TestPayloadHost(Os2Host* target) : Os2HostWrapper(target) {}

  APIRET DosQueryResourceSize(HMODULE, ULONG type, ULONG id,
                              ULONG* size) override {
    auto it = g_resources.find(id);
    if (type != PAYLOAD_RESOURCE_TYPE || it == g_resources.end())
      return ERROR_RESOURCE_NOT_FOUND;
    *size = static_cast<ULONG>(it->second.bytes.size());
    return NO_ERROR;
  }

  APIRET DosGetResource(HMODULE, ULONG type, ULONG id, PVOID* data) override {
    auto it = g_resources.find(id);
    if (type != PAYLOAD_RESOURCE_TYPE || it == g_resources.end())
      return ERROR_RESOURCE_NOT_FOUND;
    if (!it->second.loadable) return ERROR_INVALID_RESOURCE;
    // A copy of its own, as the system hands out, so a use after the
    // release is a fault the sanitizers can see.
    char* copy = new char[it->second.bytes.size() + 1];
    // The extra byte allocated above is not set, so a reader has to go by the queried size and not
    // look for a terminator.
    std::memcpy(copy, it->second.bytes.data(), it->second.bytes.size());
    *data = copy;
    ++g_held;
    return NO_ERROR;
  }

  APIRET DosFreeResource(PVOID data) override {
    delete[] static_cast<char*>(data);
    --g_held;
    return NO_ERROR;
  }
};

}  // namespace

// ---- Console capture ------------------------------------------------------

StdoutCapture::StdoutCapture() {
  file_ = open(dir_.Write("stdout", "").c_str(), O_WRONLY);
  // Text buffered before the capture must reach the real stdout now, or it would land in the file.
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() { Stop(); }

std::string StdoutCapture::Stop() {
  // A second call, such as the destructor's after an explicit Stop(), returns an empty string and
  // closes nothing twice.
  if (saved_ < 0) return std::string();
  // Flushed while stdout still points at the file; after the dup2 the buffered text would miss the
  // capture.
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  close(file_);
  return dir_.Read("stdout");
}

// ---- Patches --------------------------------------------------------------

std::string MakeLiteralPatch(const std::string& fileName,
                             const std::string& oldBytes,
                             const std::string& newBytes, unsigned blockSize) {
  TestPatch patch(static_cast<uint16_t>(blockSize));
  patch.oldName = patch.newName = fileName;
  // Ten new bytes in blocks of 4 become literals of 4, 4 and 2 bytes. blockSize must not be 0, or
  // the loop would never advance.
  for (size_t at = 0; at < newBytes.size(); at += blockSize)
    patch.Literal(newBytes.substr(at, blockSize));
  patch.Copy();  // the closing empty block
  patch.Seal(newBytes, oldBytes);
  return patch.Encode();
}

// ---- The temporary installation -------------------------------------------

void PhaseTest::SetUp() {
  // The wrapper takes the host that is current before the next line installs the wrapper itself.
  payloadHost_.reset(new TestPayloadHost(CurrentOs2Host()));
  installedHost_.reset(new ScopedOs2Host(payloadHost_.get()));
  drive_.reset(new TestDrive('C'));
  MakeDirectory(work);
  run = FreshRun();
  LogReset();
  ClearTestResources();
}

void PhaseTest::TearDown() {
  drive_.reset();
  LogReset();
  ClearTestResources();
  // Goes before payloadHost_, since it was given a plain pointer to that object.
  installedHost_.reset();
  payloadHost_.reset();
}

std::string PhaseTest::Host(const std::string& relative) const {
  return drive_->Host(relative);
}

void PhaseTest::WriteFile(const std::string& relative,
                          const std::string& bytes) {
  drive_->WriteFile(relative, bytes);
  // A failed assertion leaves only this helper, not the test that called it.
  ASSERT_EQ(drive_->ReadFile(relative), bytes) << relative;
}

std::string PhaseTest::ReadFile(const std::string& relative) const {
  return drive_->ReadFile(relative);
}

bool PhaseTest::Exists(const std::string& relative) const {
  return drive_->Exists(relative);
}

void PhaseTest::MakeReadOnly(const std::string& relative) const {
  ASSERT_EQ(chmod(Host(relative).c_str(), 0444), 0) << relative;
}

void PhaseTest::MakeDirectory(const std::string& relative) const {
  drive_->MakeDir(relative);
  struct stat st;
  ASSERT_EQ(stat(Host(relative).c_str(), &st), 0) << relative;
  ASSERT_TRUE(S_ISDIR(st.st_mode)) << relative;
}

RunState PhaseTest::FreshRun() const {
  return NewRunState(installDir, backupDir, OS2_EXE_MODULE);
}

// Changes only the current run; FreshRun() still starts from the fixture's own directories.
void PhaseTest::RunIn(const std::string& installDir, const std::string& backupDir) {
  run.installDir = installDir;
  run.backupDir = backupDir;
}

// Drops every other row by zeroing its resource id. Dropped rows do not come back: KeepRows({1})
// followed by KeepRows({2}) leaves none until run is made afresh.
void PhaseTest::KeepRows(std::initializer_list<int> rows) {
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    bool keep = false;
    for (int row : rows) keep = keep || row == i;
    if (!keep) run.fileTable[i].resourceId = 0;
  }
}
