#!/bin/sh
# Build the engine's fuzz targets with libFuzzer and the address and
# undefined-behaviour sanitizers in build-fuzz/, seed their corpora with
# small patches from the hand encoder, and run each target.
#
#   fuzz/run.sh [SECONDS_PER_TARGET]   (default 60)
#
# Exits nonzero when a target finds a crash; the input is kept in
# build-fuzz/artifacts/.
set -eu

TIME_EACH=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-fuzz"
FLAGS="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" \
  -DMENDRO_FUZZ=ON -DMENDRO_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS=$FLAGS" "-DCMAKE_CXX_FLAGS=$FLAGS" >/dev/null
cmake --build "$BUILD" -j2 --target tvx_readhead_fuzz tvx_apply_fuzz tvx_fuzz_seeds

mkdir -p "$BUILD/corpus/readhead" "$BUILD/corpus/apply" "$BUILD/artifacts"
"$BUILD/fuzz/tvx_fuzz_seeds" "$BUILD/corpus/readhead" "$BUILD/corpus/apply"

status=0
for target in readhead apply; do
  echo "== tvx_${target}_fuzz for ${TIME_EACH}s"
  if ! "$BUILD/fuzz/tvx_${target}_fuzz" "$BUILD/corpus/$target" \
      -max_total_time="$TIME_EACH" -max_len=16384 -timeout=20 \
      -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/${target}-"; then
    echo "tvx_${target}_fuzz found a fault; see $BUILD/artifacts/" >&2
    status=1
  fi
done
exit $status
