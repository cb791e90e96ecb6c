/*
 * Gives the phase tests a C: drive in a temporary directory, a payload held in memory, system
 * calls that fail on demand, captured console output and patches built from bytes. SetUp and
 * TearDown both reset the file table, the log and the payload, since these outlive a single test.
 * The resource calls read the map that SetTestResource fills, while chosen failures come from a
 * host wrapper installed for the lifetime of a FailingCalls object.
 */
#include "phases/phase_test_support.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "os/os2.h"
#include "phases/file_table.h"
#include "tvx/crc32.h"
#include "tvx/format.h"
#include "update/discovery.h"
#include "update/log.h"

// ---- The payload of the tests --------------------------------------------
//
// The executable's resource calls are replaced here for the test programs:
// the phases reach the payload only through these three calls, so a payload
// held in memory shows every way an export can go.

namespace {

struct TestResource {
  std::string bytes;
  bool loadable = true;
};
std::map<uint32_t, TestResource> g_resources;
// Copies handed out by DosGetResource and not yet freed. ClearTestResources leaves it alone, so a
// leak shows as a count above the one the test began with.
int g_held = 0;

}  // namespace

void SetTestResource(uint32_t id, const std::string& bytes) {
  g_resources[id] = TestResource{bytes, true};
}

// The size query still answers with size, while DosGetResource returns ERROR_INVALID_RESOURCE: the
// resource is found but cannot be loaded.
void SetUnloadableTestResource(uint32_t id, uint32_t size) {
  g_resources[id] = TestResource{std::string(size, '\0'), false};
}

void ClearTestResources() { g_resources.clear(); }

int HeldTestResources() { return g_held; }

APIRET DosQueryResourceSize(HMODULE, ULONG type, ULONG id, ULONG* size) {
  auto it = g_resources.find(id);
  if (type != PAYLOAD_RESOURCE_TYPE || it == g_resources.end())
    return ERROR_RESOURCE_NOT_FOUND;
  *size = static_cast<ULONG>(it->second.bytes.size());
  return NO_ERROR;
}

APIRET DosGetResource(HMODULE, ULONG type, ULONG id, PVOID* data) {
  auto it = g_resources.find(id);
  if (type != PAYLOAD_RESOURCE_TYPE || it == g_resources.end())
    return ERROR_RESOURCE_NOT_FOUND;
  if (!it->second.loadable) return ERROR_INVALID_RESOURCE;
  // A copy of its own, as the system hands out, so a use after the release
  // is a fault the sanitizers can see.
  char* copy = new char[it->second.bytes.size() + 1];
  std::memcpy(copy, it->second.bytes.data(), it->second.bytes.size());
  *data = copy;
  ++g_held;
  return NO_ERROR;
}

APIRET DosFreeResource(PVOID data) {
  delete[] static_cast<char*>(data);
  --g_held;
  return NO_ERROR;
}

// ---- Calls made to fail ----------------------------------------------------

class FailingCalls::Host : public Os2HostWrapper {
 public:
  explicit Host(Os2Host* target) : Os2HostWrapper(target) {}

  // pathEnd is compared with the end of the path, ignoring case: view.cmd matches
  // C:\LUMENAR\VIEW.CMD from offset 11 on. An empty pathEnd matches every path, a null one
  // included.
  struct Rule {
    Call call;
    std::string pathEnd;
    APIRET code;
  };
  std::vector<Rule> rules;

  // The code of the first rule for call that matches path; 0 for none.
  APIRET Failure(Call call, PCSZ path) const {
    const std::string text = path ? path : "";
    for (const Rule& rule : rules) {
      if (rule.call != call || rule.pathEnd.size() > text.size()) continue;
      if (strcasecmp(text.c_str() + text.size() - rule.pathEnd.size(),
                     rule.pathEnd.c_str()) == 0)
        return rule.code;
    }
    return NO_ERROR;
  }

  // Rules look at the target here and at the module being replaced below. A refused call never
  // reaches the real host, so the disk stays as it was.
  APIRET DosCopy(PCSZ source, PCSZ target, ULONG options) override {
    if (APIRET code = Failure(kCopy, target)) return code;
    return Os2HostWrapper::DosCopy(source, target, options);
  }
  APIRET DosReplaceModule(PCSZ oldModule, PCSZ newModule,
                          PCSZ backupModule) override {
    if (APIRET code = Failure(kReplaceModule, oldModule)) return code;
    return Os2HostWrapper::DosReplaceModule(oldModule, newModule,
                                            backupModule);
  }
  APIRET DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer,
                          ULONG cb) override {
    if (APIRET code = Failure(kQueryPathInfo, path)) return code;
    return Os2HostWrapper::DosQueryPathInfo(path, level, buffer, cb);
  }
};

// Wraps the real host, not the current one, so the rules of an outer FailingCalls are out of force
// while this one is installed.
FailingCalls::FailingCalls()
    : host_(new Host(RealOs2Host())), before_(SetOs2Host(host_)) {}

// The earlier host goes back in before host_ is deleted, so that no call reaches a deleted host.
// Nested objects must therefore end in the reverse order of their making.
FailingCalls::~FailingCalls() {
  SetOs2Host(before_ == RealOs2Host() ? nullptr : before_);
  delete host_;
}

void FailingCalls::Fail(Call call, const std::string& pathEnd, APIRET code) {
  host_->rules.push_back(Host::Rule{call, pathEnd, code});
}

// ---- Console capture ------------------------------------------------------

StdoutCapture::StdoutCapture() {
  char name[] = "/tmp/phases_stdout_XXXXXX";
  file_ = mkstemp(name);
  path_ = name;
  // Text still buffered belongs to the earlier stdout; without the flush it would come out in the
  // capture file.
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() { Stop(); }

// A saved_ of -1 marks a finished capture, so a second call, such as the destructor's, returns
// empty text. The flush must come before stdout is switched back, or the last buffered text would
// miss the file.
std::string StdoutCapture::Stop() {
  if (saved_ < 0) return std::string();
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  close(file_);
  std::ifstream in(path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path_.c_str());
  return text.str();
}

// ---- Patches --------------------------------------------------------------

namespace {

void Put16(std::string& header, size_t offset, uint16_t value) {
  header[offset] = char(value & 0xFF);
  header[offset + 1] = char(value >> 8);
}

void Put32(std::string& header, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) header[offset + i] = char(value >> (8 * i));
}

}  // namespace

// Builds a patch that carries newBytes whole, so oldBytes counts only through its checksum. With
// 10 new bytes and a block size of 4 there are 3 data blocks, the last one short, and a blockCount
// of 4; the 8 control bits fill one byte, 0x3F, and the data starts right after it. blockSize must
// be nonzero and fit 16 bits.
std::string MakeLiteralPatch(const std::string& oldBytes,
                             const std::string& newBytes, unsigned blockSize) {
  const uint32_t dataBlocks =
      static_cast<uint32_t>((newBytes.size() + blockSize - 1) / blockSize);
  const uint32_t blockCount = dataBlocks + 1;  // the closing empty copy
  // Each literal block is the opcode bits 1 1; the closing copy is 0 0.
  const uint32_t controlBits = 2 * blockCount;
  std::string control((controlBits + 7) / 8, '\0');
  for (uint32_t bit = 0; bit < 2 * dataBlocks; ++bit)
    control[bit / 8] = char(control[bit / 8] | (1 << (bit % 8)));

  std::string header(TVX_HEADER_SIZE, '\0');
  std::memcpy(&header[TVX_OFS_MAGIC], "TVX", 3);
  std::memcpy(&header[TVX_OFS_VERSION], "1.50", 4);
  Put32(header, TVX_OFS_OLD_CRC, Crc32Buffer(0, oldBytes.data(), oldBytes.size()));
  Put32(header, TVX_OFS_NEW_ACCESS_TIME, 820454400);  // 1996-01-01
  Put32(header, TVX_OFS_NEW_WRITE_TIME, 820454400);
  Put32(header, TVX_OFS_NEW_CRC, Crc32Buffer(0, newBytes.data(), newBytes.size()));
  Put16(header, TVX_OFS_BLOCK_SIZE, static_cast<uint16_t>(blockSize));
  Put32(header, TVX_OFS_NEW_SIZE, static_cast<uint32_t>(newBytes.size()));
  Put32(header, TVX_OFS_CONTROL_LENGTH, static_cast<uint32_t>(control.size()));
  Put32(header, TVX_OFS_BLOCK_COUNT, blockCount);
  Put32(header, TVX_OFS_DATA_OFFSET,
        static_cast<uint32_t>(TVX_HEADER_SIZE + control.size()));
  return header + control + newBytes;
}

// ---- The temporary installation -------------------------------------------

void PhaseTest::SetUp() {
  char name[] = "/tmp/phases_drive_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  root_ = name;
  setenv("OS2_DRIVE_C", root_.c_str(), 1);
  MakeDirectory(install);
  MakeDirectory(backup);
  MakeDirectory(work);
  ResetFileTable();
  LogReset();
  ClearTestResources();
  StoreOwnModuleHandle();
}

void PhaseTest::TearDown() {
  // Unmounting comes before the removal, as a mount point in use cannot be removed, and goes last
  // mount first, for one may lie inside another.
  for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
    umount2(it->c_str(), MNT_DETACH);
  // rm needs write permission on the directories it empties, so chmod restores it first.
  std::string command = "chmod -R u+w '" + root_ + "' && rm -rf '" + root_ + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  unsetenv("OS2_DRIVE_C");
  ResetFileTable();
  LogReset();
  ClearTestResources();
}

std::string PhaseTest::Host(const std::string& relative) const {
  return root_ + "/" + relative;
}

void PhaseTest::WriteFile(const std::string& relative,
                          const std::string& bytes) const {
  std::ofstream out(Host(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << relative;
}

std::string PhaseTest::ReadFile(const std::string& relative) const {
  std::ifstream in(Host(relative), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PhaseTest::Exists(const std::string& relative) const {
  struct stat st;
  return stat(Host(relative).c_str(), &st) == 0;
}

void PhaseTest::MakeReadOnly(const std::string& relative) const {
  ASSERT_EQ(chmod(Host(relative).c_str(), 0444), 0) << relative;
}

void PhaseTest::MakeDirectory(const std::string& relative) const {
  ASSERT_EQ(mkdir(Host(relative).c_str(), 0755), 0) << relative;
}

void PhaseTest::KeepRows(std::initializer_list<int> rows) const {
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    bool keep = false;
    for (int row : rows) keep = keep || row == i;
    if (!keep) FileTable[i].resourceId = 0;
  }
}

// Returns false when the mount is refused, as it is without the needed privilege, so the caller
// can tell that no limit is in force.
bool PhaseTest::MountSmallFileSystem(const std::string& relative,
                                     size_t bytes) {
  const std::string target = Host(relative);
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return false;
  mounts_.push_back(target);
  return true;
}

void PhaseTest::FillFileSystem(const std::string& relative) const {
  const int fd = open(Host(relative).c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << relative;
  const std::string chunk(512, 'f');
  while (write(fd, chunk.data(), chunk.size()) > 0) {
  }
  // Once a whole chunk no longer fits, single bytes take up what is left, until even a one-byte
  // write fails. On an ordinary file system this would fill the disk.
  for (char byte = 'f'; write(fd, &byte, 1) == 1;) {
  }
  close(fd);
}
