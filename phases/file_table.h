// The files the update touches and the paths formed for them.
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

// The product files as every run starts with them; each run keeps a copy
// of its own (RunState::fileTable), which DropPatchEntry changes.
extern const ManagedFile ProductFileTable[FILE_TABLE_SIZE];
// The command scripts, installed whole.
extern const ManagedFile ScriptTable[SCRIPT_TABLE_SIZE];

// Path forms. dir\name; backupDir\PATCHED (the work directory, where the
// patched copies are made); backupDir\PATCHED\name;
// backupDir\PATCHED\base.PAT
std::string JoinPath(const char* dir, const char* fileName);
std::string WorkDirPath(const char* backupDir);
std::string WorkCopyPath(const char* backupDir, const char* fileName);
std::string PatchFilePath(const char* backupDir, const char* fileName);

#endif  // MENDRO_PHASES_FILE_TABLE_H_
