// Random patches made with the hand encoder, for comparing the engine with
// the reference decoder and for fuzz seeds.
#ifndef MENDRO_TVX_TESTING_RANDOM_PATCH_H_
#define MENDRO_TVX_TESTING_RANDOM_PATCH_H_

#include <random>
#include <string>

#include "tvx/testing/patch_encoder.h"

struct RandomPatchCase {
  std::string old;
  std::string patch;     // file bytes
  std::string password;
  std::string expected;  // NEW as the reference decoder gives it
  bool complete;         // expected has the patch's newSize and newCrc
};

// A patch over a random OLD with every block kind. When malformed is set
// the patch may also run short: jumps past OLD, fewer control bytes or
// literal data than its blocks take, or more blocks than it describes.
RandomPatchCase MakeRandomPatch(std::mt19937& rng, bool malformed);

#endif  // MENDRO_TVX_TESTING_RANDOM_PATCH_H_
