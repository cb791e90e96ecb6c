/*
 * Joins the name tables expanded from managed_files.def with the payload description parsed by
 * Bound() to find each sample file on the host. ProductBytes is where the two meet: it picks the
 * path, checks it and reads the bytes. WriteProduct writes those bytes out as an installation, and
 * SampleDrive uses it both to install and to change level.
 */
#include "tests/product/sample_product.h"

#include <filesystem>
#include <stdexcept>

#include "payload/sample_levels.h"
#include "product/managed_files.h"
#include "tests/support/process.h"
#include "tools/rc_description.h"

namespace fs = std::filesystem;

namespace {

// Plain literals, so that other files' constants made at start-up from
// these functions find them whatever the order of start-up.
constexpr char kPayloadDir[] = PAYLOAD_DIR;  // the build's: the levels, the patches it made
constexpr char kDescription[] = PAYLOAD_SOURCE_DIR "/mendro.rc";

struct Row {
  uint32_t id;
  const char* name;
};
const Row kFiles[] = {
#define PRODUCT_FILE(resourceId, fileName, ...) {resourceId, fileName},
#include "product/managed_files.def"
};
const Row kScripts[] = {
#define PRODUCT_SCRIPT(resourceId, fileName) {resourceId, fileName},
#include "product/managed_files.def"
};

// The description's lines, with the host path of each file as the build's
// binding finds it.
const std::vector<ResourceLine>& Bound() {
  // Parsed on the first call and kept from then on. If parsing throws, the static stays
  // uninitialised, so the next call parses again and a broken description fails each caller.
  static const std::vector<ResourceLine> lines = [] {
    std::vector<ResourceLine> found;
    std::string error;
    if (!ParseDescription(kDescription, {std::string(kPayloadDir)}, &found, &error))
      throw std::runtime_error("the payload's description: " + error);
    return found;
  }();
  return lines;
}

template <size_t N>
const Row* RowOf(const Row (&rows)[N], const std::string& name) {
  for (const Row& row : rows)
    if (name == row.name) return &row;
  return nullptr;
}

}  // namespace

std::string LevelDir(int level) {
  return std::string(kPayloadDir) + "/" + SampleLevelFolder(level);
}

std::string LevelFilePath(const std::string& fileName, int level) {
  return LevelDir(level) + "/" + fileName;
}

std::vector<std::string> ProductNames() {
  std::vector<std::string> names;
  for (const Row& row : kFiles) names.push_back(row.name);
  for (const Row& row : kScripts) names.push_back(row.name);
  return names;
}

std::string ProductBytes(const std::string& name, int level) {
  std::string path;
  if (RowOf(kFiles, name) != nullptr || level == FIRST_LEVEL)
    path = LevelFilePath(name, level);
  else if (const Row* script = RowOf(kScripts, name))
    path = BoundFilePath(script->id);
  // At FIRST_LEVEL a path is built even for an unknown name, so the name has to be checked before
  // the file is looked for. A script with nothing bound under its id leaves path empty and ends in
  // the exception below.
  if (RowOf(kFiles, name) == nullptr && RowOf(kScripts, name) == nullptr)
    throw std::invalid_argument(name + " is no row of product/managed_files.def");
  if (!fs::is_regular_file(path))
    throw std::runtime_error("the sample product has no " + name + " at level " +
                             std::to_string(level) + " (" + path + ")");
  return ReadHostFile(path);
}

// With levels counted from 1 and a payload level of 3, this gives --against, the folder of level
// 1, --against, then 2= and the folder of level 2. The payload's own level is left out.
std::vector<std::string> AgainstEveryEarlierLevel() {
  std::vector<std::string> args;
  for (int level = FIRST_LEVEL; level < PAYLOAD_LEVEL_NUMBER; ++level)
    args.insert(args.end(), {"--against", level == FIRST_LEVEL
                                              ? LevelDir(level)
                                              : std::to_string(level) + "=" + LevelDir(level)});
  return args;
}

// The type is compared as well as the id, because resource ids are unique only within a type.
std::string BoundFilePath(uint32_t id) {
  for (const ResourceLine& line : Bound())
    if (line.type == PAYLOAD_RESOURCE_TYPE && line.id == id) return line.path;
  return "";
}

std::string PatchPathOf(const std::string& fileName) {
  const Row* row = RowOf(kFiles, fileName);
  if (row == nullptr) throw std::invalid_argument(fileName + " is no product file row");
  return BoundFilePath(row->id);
}

void WriteProduct(const std::string& dir, int level, const std::vector<std::string>& leaveOut) {
  fs::create_directories(dir);
  // A left-out name is only skipped: a file already in dir under that name stays there.
  auto wanted = [&leaveOut](const char* name) {
    for (const std::string& out : leaveOut)
      if (out == name) return false;
    return true;
  };
  for (const std::string& name : ProductNames())
    if (wanted(name.c_str())) WriteHostFile(dir + "/" + name, ProductBytes(name, level));
}

// Members are initialised in the order of their declaration, so tmp_ exists before drive_ is built
// from it, and drive_ before install_.
SampleDrive::SampleDrive(int level)
    : drive_(tmp_.path() + "/c"), install_(drive_ + "/LUMENAR") {
  WriteProduct(install_, level);
}

std::map<std::string, std::string> InstallationEnv(const std::string& drive) {
  return {{"OS2_DRIVE_C", drive}, {"LIBPATH", "C:\\LUMENAR"}};
}

void SampleDrive::BringTo(int level) const { WriteProduct(install_, level); }
