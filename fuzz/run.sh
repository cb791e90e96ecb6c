#!/bin/sh
# Build the fuzz targets with libFuzzer and the address and
# undefined-behaviour sanitizers in build-fuzz/, seed their corpora, and
# run each target for an even share of the time given.
#
#   fuzz/run.sh [SECONDS]   (default 300, shared by the targets; CI gives 60)
#
# Exits nonzero when a target finds a crash; the input is kept in
# build-fuzz/artifacts/.
set -eu

TOTAL=${1:-300}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-fuzz"
FLAGS="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
# Each target and the corpus it starts from.
TARGETS="tvx_readhead_fuzz:readhead tvx_apply_fuzz:apply tvx_builder_fuzz:builder
tvx_info_fuzz:readhead rc_binding_fuzz:binding payload_verdict_fuzz:readhead"
COUNT=$(echo $TARGETS | wc -w)
TIME_EACH=$((TOTAL / COUNT))
[ "$TIME_EACH" -ge 5 ] || TIME_EACH=5

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" \
  -DMENDRO_FUZZ=ON -DMENDRO_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS=$FLAGS" "-DCMAKE_CXX_FLAGS=$FLAGS" >/dev/null
cmake --build "$BUILD" -j2 --target tvx_fuzz_seeds \
  $(for t in $TARGETS; do printf '%s ' "${t%%:*}"; done)

for dir in readhead apply builder binding; do mkdir -p "$BUILD/corpus/$dir"; done
mkdir -p "$BUILD/artifacts"
"$BUILD/fuzz/tvx_fuzz_seeds" "$BUILD/corpus/readhead" "$BUILD/corpus/apply" \
  "$BUILD/corpus/builder" "$BUILD/corpus/binding"

status=0
for t in $TARGETS; do
  target=${t%%:*}
  corpus=${t#*:}
  echo "== $target for ${TIME_EACH}s"
  # The info target learns from the header corpus but keeps what it finds
  # apart, first in the list.
  dirs="$BUILD/corpus/$corpus"
  if [ "$target" = tvx_info_fuzz ]; then
    mkdir -p "$BUILD/corpus/info"
    dirs="$BUILD/corpus/info $dirs"
  fi
  # So does the payload verdict's.
  if [ "$target" = payload_verdict_fuzz ]; then
    mkdir -p "$BUILD/corpus/verdict"
    dirs="$BUILD/corpus/verdict $dirs"
  fi
  # shellcheck disable=SC2086
  if ! "$BUILD/fuzz/$target" $dirs \
      -max_total_time="$TIME_EACH" -max_len=16384 -timeout=20 \
      -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$target-"; then
    echo "$target found a fault; see $BUILD/artifacts/" >&2
    status=1
  fi
done
exit $status
