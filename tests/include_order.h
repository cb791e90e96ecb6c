// The direction of the #include lines between the tree's folders. The
// folders of the program form one order, each including only those before
// it: os, tvx, product, console, phases, update. Beside it, tools/ use
// only what os/, tvx/ and product/ publish, bench/ only os/ and tvx/, and
// payload/ (the build's own programs) may use tools/ and phases/ with what
// lies below them. Within a folder the files include one another one way
// too, a header and its source counted as one.
//
// Test code stands aside: anything under tests/ or fuzz/, in a folder named
// testing/, or in a file whose name ends in _test. It may include anything;
// nothing else may include it.
#ifndef MENDRO_TESTS_INCLUDE_ORDER_H_
#define MENDRO_TESTS_INCLUDE_ORDER_H_

#include <string>
#include <vector>

// Every breach in the tree at `root`, one line each naming the file and
// line: an include of a higher folder or of test code, a circle of
// includes between folders or between the files of one folder, and a
// folder of sources that has no place in the order. Folders whose name starts with '.' and build
// trees (a folder holding CMakeCache.txt) are not read.
std::vector<std::string> IncludeOrderBreaches(const std::string& root);

#endif  // MENDRO_TESTS_INCLUDE_ORDER_H_
