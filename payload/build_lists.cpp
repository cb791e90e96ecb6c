#include "payload/build_lists.h"

#include <unistd.h>

#include "payload/sample_levels.h"
#include "product/levels.h"
#include "product/patch_row.h"
#include "tools/rc_description.h"

namespace {

// The sample patch a description's file names: the product file it is made
// for and the level it is made from.
struct SamplePatch {
  std::string product;
  int fromLevel = 0;
};

// The sample patch the build makes under the name `file`, or one with no
// product: file is NAME.PAT, the patch from the installed revision, or
// fromL/NAME.PAT, the patch from level L (an earlier level after the
// first), and NAME the product file's name without its extension.
SamplePatch SamplePatchOf(std::string file, const std::vector<std::string>& productFiles,
                          int payloadLevel) {
  SamplePatch patch;
  patch.fromLevel = FIRST_LEVEL;
  const size_t slash = file.find('/');
  if (slash != std::string::npos) {
    const std::string folder = file.substr(0, slash);
    const int level = folder.compare(0, 4, "from") == 0 ? LevelNumber(folder.c_str() + 4) : 0;
    if (level <= FIRST_LEVEL || level >= payloadLevel ||
        folder != "from" + std::to_string(level))
      return {};
    patch.fromLevel = level;
    file.erase(0, slash + 1);
  }
  const size_t dot = file.size() < 4 ? std::string::npos : file.size() - 4;
  if (dot == std::string::npos || dot == 0 ||
      !IsRowFileName(file.substr(dot), ".PAT"))
    return {};
  const std::string name = file.substr(0, dot);
  for (const std::string& product : productFiles)
    if (IsRowFileName(name, product.substr(0, product.rfind('.')).c_str())) {
      patch.product = product;
      return patch;
    }
  return {};
}

// A CMake quoted argument holding the list of items.
std::string QuotedList(const std::vector<std::string>& items) {
  std::string text = "\"";
  const char* separator = "";
  for (const std::string& item : items) {
    text += separator;
    separator = ";";
    for (char c : item) {
      if (c == '\\' || c == '"' || c == '$') text += '\\';
      text += c;
    }
  }
  return text + "\"";
}

}  // namespace

std::string CMakeSetLine(const char* name, const std::vector<std::string>& items) {
  return std::string("set(") + name + " " + QuotedList(items) + ")\n";
}

bool BuildLists(const LevelNames& levels,
                const std::vector<std::string>& productFiles,
                const std::string& descriptionPath, std::string* text,
                std::string* error) {
  std::vector<ResourceLine> resources;
  if (!ParseDescription(descriptionPath, {}, &resources, error)) return false;

  const int payloadLevel = LevelNumber(levels.payloadLevel.c_str());
  std::vector<std::string> ids, found, patches, patchProducts, patchFolders;
  for (const ResourceLine& resource : resources) {
    if (resource.file.find(';') != std::string::npos) {
      *error = descriptionPath + ":" + std::to_string(resource.line) +
               ": the build cannot name a file with ';' in it: " + resource.file;
      return false;
    }
    ids.push_back(std::to_string(resource.id));
    // Without search folders the parser places every file beside the
    // description.
    if (access(resource.path.c_str(), F_OK) == 0) {
      found.push_back(resource.path);
      continue;
    }
    std::string file = resource.file;
    for (char& c : file)
      if (c == '\\') c = '/';
    const SamplePatch patch = SamplePatchOf(file, productFiles, payloadLevel);
    if (patch.product.empty()) continue;  // rcbind names the line whose file is missing
    patches.push_back(file);
    patchProducts.push_back(patch.product);
    patchFolders.push_back(SampleLevelFolder(patch.fromLevel));
  }
  *text = CMakeSetLine("PAYLOAD_LEVEL", {levels.payloadLevel}) +
          CMakeSetLine("LEVEL_PREFIX", {levels.prefix}) +
          CMakeSetLine("LEVEL_NAME", {levels.name}) +
          CMakeSetLine("PRODUCT_FILES", productFiles) +
          CMakeSetLine("PAYLOAD_RESOURCE_IDS", ids) +
          CMakeSetLine("PAYLOAD_FOUND_FILES", found) +
          CMakeSetLine("SAMPLE_PATCHES", patches) +
          CMakeSetLine("SAMPLE_PATCH_PRODUCTS", patchProducts) +
          CMakeSetLine("SAMPLE_PATCH_FOLDERS", patchFolders);
  return true;
}
