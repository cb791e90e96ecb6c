// The tables of managed files and scripts, the paths formed for them, and
// the taking of a row out of the update.
#include "phases/file_table.h"
#include "phases/patch_memo.h"

namespace {

// FileTable as every run starts it. Rows 4, 7, 11 and 20 carry ids that the
// payload does not hold; the export phase finds that out and drops them.
constexpr ManagedFile kInitialFileTable[FILE_TABLE_SIZE] = {
    {1000, "LUMNAXIS.DLL"}, {1001, "LUMNBRIM.DLL"}, {1002, "LUMNCORE.DLL"},
    {1003, "LUMNDUSK.DLL"}, {1004, "LUMNEDGE.DLL"}, {1005, "LUMNFERN.DLL"},
    {1006, "LUMNGLEN.DLL"}, {1007, "LUMNHAZE.DLL"}, {1008, "LUMNISLE.DLL"},
    {1009, "LUMNJADE.DLL"}, {1010, "LUMNKELP.DLL"}, {1011, "LUMNLARK.DLL"},
    {1012, "LUMNMOSS.DLL"}, {1013, "LUMNNOOK.DLL"}, {1014, "LUMNOPAL.DLL"},
    {1015, "LUMNPINE.DLL"}, {1016, "LUMNQUAY.DLL"}, {1017, "LUMNREED.DLL"},
    {1018, "LUMNSAGE.EXE"}, {1019, "LUMNTIDE.DLL"}, {3000, "KESTRL2.DLL"},
};

// The part of a file name before its last dot; the whole name without one.
std::string BaseName(const char* fileName) {
  std::string name(fileName);
  std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

ManagedFile FileTable[FILE_TABLE_SIZE] = {
    kInitialFileTable[0],  kInitialFileTable[1],  kInitialFileTable[2],
    kInitialFileTable[3],  kInitialFileTable[4],  kInitialFileTable[5],
    kInitialFileTable[6],  kInitialFileTable[7],  kInitialFileTable[8],
    kInitialFileTable[9],  kInitialFileTable[10], kInitialFileTable[11],
    kInitialFileTable[12], kInitialFileTable[13], kInitialFileTable[14],
    kInitialFileTable[15], kInitialFileTable[16], kInitialFileTable[17],
    kInitialFileTable[18], kInitialFileTable[19], kInitialFileTable[20],
};

const ManagedFile ScriptTable[SCRIPT_TABLE_SIZE] = {
    {10000, "roam.cmd"},    {10001, "freshen.cmd"},  {10002, "view.cmd"},
    {10003, "keepset.cmd"}, {10004, "dockmode.cmd"}, {10005, "bundle.cmd"},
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
