// The tables of managed files and scripts, the paths formed for them, and
// the taking of a row out of the update.
#include "phases/file_table.h"
#include "phases/patch_memo.h"

namespace {

// FileTable as every run starts it. The rows whose ids the payload does
// not hold are found out and dropped by the export phase.
constexpr ManagedFile kInitialFileTable[FILE_TABLE_SIZE] = {
#define PRODUCT_FILE(resourceId, fileName, ...) {resourceId, fileName},
#include "product/managed_files.def"
};

// The part of a file name before its last dot; the whole name without one.
std::string BaseName(const char* fileName) {
  std::string name(fileName);
  std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// The same rows again: a copy of kInitialFileTable that the run may change.
ManagedFile FileTable[FILE_TABLE_SIZE] = {
#define PRODUCT_FILE(resourceId, fileName, ...) {resourceId, fileName},
#include "product/managed_files.def"
};

const ManagedFile ScriptTable[SCRIPT_TABLE_SIZE] = {
#define PRODUCT_SCRIPT(resourceId, fileName) {resourceId, fileName},
#include "product/managed_files.def"
};

void ResetFileTable() {
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) FileTable[i] = kInitialFileTable[i];
  ForgetPatchFacts();
}

std::string JoinPath(const char* dir, const char* fileName) {
  return std::string(dir) + "\\" + fileName;
}

std::string WorkCopyPath(const char* backupDir, const char* fileName) {
  return std::string(backupDir) + "\\PATCHED\\" + fileName;
}

std::string PatchFilePath(const char* backupDir, const char* fileName) {
  return std::string(backupDir) + "\\PATCHED\\" + BaseName(fileName) + ".PAT";
}

void DropPatchEntry(int index) {
  if (index < 0 || index >= FILE_TABLE_SIZE) return;
  FileTable[index].resourceId = 0;
}
