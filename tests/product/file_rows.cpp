/*
 * Holds the expected file and script tables as plain data, with two small lookups over them.
 */
#include "tests/product/file_rows.h"

// The header fixes the size: an extra row does not compile, but a missing one would be filled with
// zeros and a null name.
const FileRow kFileRows[kFileRowCount] = {
    {1000, "LUMNAXIS.DLL", 67314},  {1001, "LUMNBRIM.DLL", 67314},
    {1002, "LUMNCORE.DLL", 167562}, {1003, "LUMNDUSK.DLL", 67314},
    {1004, "LUMNEDGE.DLL", 0},      {1005, "LUMNFERN.DLL", 1730},
    {1006, "LUMNGLEN.DLL", 1730},   {1007, "LUMNHAZE.DLL", 0},
    {1008, "LUMNISLE.DLL", 1730},   {1009, "LUMNJADE.DLL", 1730},
    {1010, "LUMNKELP.DLL", 1730},   {1011, "LUMNLARK.DLL", 0},
    {1012, "LUMNMOSS.DLL", 1730},   {1013, "LUMNNOOK.DLL", 1730},
    {1014, "LUMNOPAL.DLL", 9},      {1015, "LUMNPINE.DLL", 1730},
    {1016, "LUMNQUAY.DLL", 9},      {1017, "LUMNREED.DLL", 67314},
    {1018, "LUMNSAGE.EXE", 67314},  {1019, "LUMNTIDE.DLL", 67314},
    {3000, "KESTRL2.DLL", 0},
};

const ScriptRow kScriptRows[kScriptRowCount] = {
    {10000, "roam.cmd"},    {10001, "freshen.cmd"},  {10002, "view.cmd"},
    {10003, "keepset.cmd"}, {10004, "dockmode.cmd"}, {10005, "bundle.cmd"},
};

// The range is tested before the table is read, so an index outside it gives false.
bool IsDroppedRow(int index) {
  return index >= 0 && index < kFileRowCount && !kFileRows[index].patched();
}

std::string BaseName(const std::string& fileName) {
  // Without a dot, rfind gives npos, and substr then takes the whole name. "A.B.C" gives "A.B".
  return fileName.substr(0, fileName.rfind('.'));
}
