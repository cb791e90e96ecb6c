// The files the update touches, the paths formed for them, and the small
// operations every phase shares.
#ifndef MENDRO_PHASES_FILE_TABLE_H_
#define MENDRO_PHASES_FILE_TABLE_H_

#include <cstdint>
#include <string>

#include "product/managed_files.h"

struct ManagedFile {
  uint32_t resourceId;   // resource of type 256; 0: the row needs no work
  const char* fileName;  // 8.3 name, alike in every directory
};

// The rows of product/managed_files.def.
constexpr int FILE_TABLE_SIZE = PRODUCT_FILE_COUNT;
constexpr int SCRIPT_TABLE_SIZE = PRODUCT_SCRIPT_COUNT;

// The product files; DropPatchEntry is the only change made at run time.
extern ManagedFile FileTable[FILE_TABLE_SIZE];
// The command scripts, installed whole.
extern const ManagedFile ScriptTable[SCRIPT_TABLE_SIZE];

// Restore FileTable to its state at process start (tests run the update
// several times in one process).
void ResetFileTable();

// Path forms. dir\name; backupDir\PATCHED\name; backupDir\PATCHED\base.PAT
std::string JoinPath(const char* dir, const char* fileName);
std::string WorkCopyPath(const char* backupDir, const char* fileName);
std::string PatchFilePath(const char* backupDir, const char* fileName);

// Take row index out of the update. A copy of the row's file that an
// earlier run left in the backup directory is kept: it may be the only copy
// of the file's earlier revision.
void DropPatchEntry(int index);

#endif  // MENDRO_PHASES_FILE_TABLE_H_
