// The tables of managed files and scripts, and the paths formed for them.
#include "phases/file_table.h"

namespace {

// The part of a file name before its last dot; the whole name without one.
std::string BaseName(const char* fileName) {
  std::string name(fileName);
  std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// The rows whose ids the payload does not hold are found out and dropped
// from a run's copy by the export phase.
const ManagedFile ProductFileTable[FILE_TABLE_SIZE] = {
#define PRODUCT_FILE(resourceId, fileName, ...) {resourceId, fileName},
#include "product/managed_files.def"
};

const ManagedFile ScriptTable[SCRIPT_TABLE_SIZE] = {
#define PRODUCT_SCRIPT(resourceId, fileName) {resourceId, fileName},
#include "product/managed_files.def"
};

std::string JoinPath(const char* dir, const char* fileName) {
  return std::string(dir) + "\\" + fileName;
}

std::string WorkDirPath(const char* backupDir) { return JoinPath(backupDir, "PATCHED"); }

std::string WorkCopyPath(const char* backupDir, const char* fileName) {
  return JoinPath(WorkDirPath(backupDir).c_str(), fileName);
}

std::string PatchFilePath(const char* backupDir, const char* fileName) {
  return JoinPath(WorkDirPath(backupDir).c_str(), (BaseName(fileName) + ".PAT").c_str());
}
