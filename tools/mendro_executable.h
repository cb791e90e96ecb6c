// Whether an executable held in memory is a mendro: a 64-bit
// little-endian ELF file with the section that product/mendro_mark.h names,
// its bytes beginning with the mark's text. rcbind binds only into such a
// file; any other program, even one that carries a resource anchor (tvx),
// is refused by name.
#ifndef MENDRO_TOOLS_MENDRO_EXECUTABLE_H_
#define MENDRO_TOOLS_MENDRO_EXECUTABLE_H_

#include <vector>

bool IsMendroExecutable(const std::vector<unsigned char>& exe);

#endif  // MENDRO_TOOLS_MENDRO_EXECUTABLE_H_
