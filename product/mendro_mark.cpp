// The mark of a mendro executable (see mendro_mark.h). Linked as an object,
// not from an archive, so that the program holds it although nothing reads
// it; `used` keeps the compiler from dropping it.
#include "product/mendro_mark.h"

extern "C" {
__attribute__((section(MENDRO_MARK_SECTION), used))
const char MendroMark[] = MENDRO_MARK_TEXT;
}
