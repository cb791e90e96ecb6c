// A plain, slow decoder that follows the format bit by bit, to check the
// engine's fast block loop against.
#ifndef MENDRO_TVX_TESTING_REFERENCE_DECODER_H_
#define MENDRO_TVX_TESTING_REFERENCE_DECODER_H_

#include <string>

// Decode the blocks of the patch file bytes patch against old, keyed by
// password. Decoding ends at the first block that needs a control bit, a
// literal byte or an OLD byte that is not there; that block is not part of
// the result. The header is taken as valid (blockSize 1 to 256).
std::string ReferenceDecode(const std::string& patch, const std::string& old,
                            const std::string& password = "");

#endif  // MENDRO_TVX_TESTING_REFERENCE_DECODER_H_
