// Tests of a patch header's magic and version, shared by the header reader
// and the applier.
#ifndef MENDRO_TVX_HEADER_CHECKS_H_
#define MENDRO_TVX_HEADER_CHECKS_H_

#include "tvx/format.h"

// True when the magic is "TVX" and a NUL, letters as written.
bool TvxMagicIsExact(const TvxHeader& h);
// True when the magic is "TVX" and a NUL, the case of the letters aside.
bool TvxMagicMatchesAnyCase(const TvxHeader& h);
// True when the version is "1.50" and a NUL.
bool TvxVersionIsCurrent(const TvxHeader& h);

#endif  // MENDRO_TVX_HEADER_CHECKS_H_
