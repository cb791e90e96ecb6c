#!/usr/bin/env bash
# Benchmarks of the tvx tool and of Crc32File against their peers, on a
# deterministic 16 MiB OLD/NEW pair of binary-like files:
#   - Crc32File against zlib's crc32 (through Python), both reading the file;
#   - tvx apply against xdelta3 -d and bspatch, each rebuilding the same NEW;
#   - tvx diff against xdelta3 -e (bsdiff is run once to make its patch);
#   - mendro /U on the sample product against its bound (bench/updater.sh);
# with the peak memory of every program (/usr/bin/time %M).
#
# Usage: bench/run.sh [RUNS]      RUNS: repetitions per measurement (5)
# Peers that are missing are installed with apt-get when possible (as root),
# otherwise left out. Builds a Release tree in build-bench/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=${1:-5}
case $runs in '' | *[!0-9]* | 0) echo "usage: bench/run.sh [RUNS]" >&2; exit 2 ;; esac
build=$root/build-bench
work=$(mktemp -d "${TMPDIR:-/tmp}/tvx-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- peers -----------------------------------------------------------------
missing=()
command -v xdelta3 >/dev/null || missing+=(xdelta3)
command -v bspatch >/dev/null || missing+=(bsdiff)
[ -x /usr/bin/time ] || missing+=(time)
command -v strace >/dev/null || missing+=(strace)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing ${missing[*]} ..."
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 ||
      { apt-get update -qq >/dev/null 2>&1 &&
        apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1; } ||
      echo "could not install ${missing[*]}: left out"
  else
    echo "not installed: ${missing[*]}: left out"
  fi
fi
have() { command -v "$1" >/dev/null; }
have_time() { [ -x /usr/bin/time ]; }
have_python_zlib() { python3 -c 'import zlib' >/dev/null 2>&1; }

# --- build -----------------------------------------------------------------
echo "building (Release) in $build ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMENDRO_TESTS=OFF \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$build" -j2 --target tvx_tool tvx_make_pair tvx_crc32_file mendro updater_bound \
  >"$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log" >&2; exit 1; }
tvx=$build/tools/tvx

# --- files -----------------------------------------------------------------
old=$work/old.bin
new=$work/new.bin
"$build/bench/tvx_make_pair" "$old" "$new" 16
size_old=$(stat -c %s "$old")
size_new=$(stat -c %s "$new")
printf '\nOLD %d bytes, NEW %d bytes (16 MiB pair: edited bytes and tables,\n' \
  "$size_old" "$size_new"
printf 'inserted and deleted runs, moved sections); %d runs per figure.\n' "$runs"

# --- timing helpers ----------------------------------------------------------
# measure PREP CMD...: runs PREP then CMD, $runs times; sets best and median
# (seconds) and peak (MB, the largest of the runs).
measure() {
  local prep=$1
  shift
  local times=() peak_kb=0 t0 t1 kb i
  for ((i = 0; i < runs; i++)); do
    $prep
    t0=$(date +%s%N)
    if have_time; then
      /usr/bin/time -f %M -o "$work/mem" "$@" >"$work/out" 2>"$work/err" ||
        { cat "$work/err" >&2; return 1; }
      kb=$(tail -n 1 "$work/mem")
      [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
    else
      "$@" >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; return 1; }
    fi
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000)))
  done
  local sorted
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  best=$(awk -v us="${sorted[0]}" 'BEGIN { printf "%.3f", us / 1e6 }')
  median=$(awk -v us="${sorted[$((runs / 2))]}" 'BEGIN { printf "%.3f", us / 1e6 }')
  if have_time; then
    peak=$(awk -v kb="$peak_kb" 'BEGIN { printf "%.1f", kb / 1024 }')
  else
    peak=n/a
  fi
}
nothing() { :; }
remove_rebuilt() { rm -f "$work/rebuilt"; }
check_rebuilt() {
  cmp -s "$work/rebuilt" "$new" || { echo "$1 did not rebuild NEW" >&2; exit 1; }
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }'; }
row() { printf '  %-18s %12s %9s %9s %9s\n' "$@"; }

# --- CRC-32 ------------------------------------------------------------------
crc_runs=$((runs * 2))
printf '\nCRC-32 of OLD read from its file, %d runs (GB/s = 10^9 bytes/s)\n' "$crc_runs"
printf '  %-22s %9s %9s   %s\n' "" "best" "median" "checksum"
read -r crc_tvx best_tvx gbs_tvx < <("$build/bench/tvx_crc32_file" "$old" "$crc_runs")
printf '  %-22s %9s %9s   %s\n' "Crc32File" "$best_tvx" "$gbs_tvx" "$crc_tvx"
if have_python_zlib; then
  read -r crc_zlib best_zlib gbs_zlib < <(python3 - "$old" "$crc_runs" <<'EOF'
import os, sys, time, zlib
path, runs = sys.argv[1], int(sys.argv[2])
buf = bytearray(1 << 18)
view = memoryview(buf)
seconds = []
for _ in range(runs):
    start = time.perf_counter()
    crc = 0
    with open(path, "rb", buffering=0) as f:
        while True:
            n = f.readinto(buf)
            if not n:
                break
            crc = zlib.crc32(view[:n], crc)
    seconds.append(time.perf_counter() - start)
seconds.sort()
size = os.path.getsize(path)
print("%08x %.2f %.2f" % (crc, size / seconds[0] / 1e9,
                          size / seconds[len(seconds) // 2] / 1e9))
EOF
)
  printf '  %-22s %9s %9s   %s\n' "zlib crc32 (Python)" "$best_zlib" "$gbs_zlib" "$crc_zlib"
  [ "$crc_tvx" = "$crc_zlib" ] || { echo "checksums differ" >&2; exit 1; }
  printf '  Crc32File / zlib: %s (best), %s (median)\n' \
    "$(ratio "$best_tvx" "$best_zlib")" "$(ratio "$gbs_tvx" "$gbs_zlib")"
else
  echo "  zlib crc32: left out (no python3 with zlib)"
fi

# --- building the patches ----------------------------------------------------
printf '\nBuilding a patch from OLD and NEW: best / median of %d runs, peak memory\n' "$runs"
row "program" "patch bytes" "best s" "median s" "peak MB"
measure nothing "$tvx" diff "$old" "$new" "$work/patch.tvx"
diff_best=$best
row "tvx diff" "$(stat -c %s "$work/patch.tvx")" "$best" "$median" "$peak"
if have xdelta3; then
  measure nothing xdelta3 -e -f -s "$old" "$new" "$work/patch.vcdiff"
  xenc_best=$best
  row "xdelta3 -e" "$(stat -c %s "$work/patch.vcdiff")" "$best" "$median" "$peak"
fi
if have bsdiff; then
  saved=$runs
  runs=1  # some seconds a run: once is enough to make its patch
  measure nothing bsdiff "$old" "$new" "$work/patch.bsdiff"
  runs=$saved
  row "bsdiff (1 run)" "$(stat -c %s "$work/patch.bsdiff")" "$best" "$best" "$peak"
fi
[ -n "${xenc_best:-}" ] &&
  printf '  xdelta3 -e time / tvx diff time: %s\n' "$(ratio "$xenc_best" "$diff_best")"

# --- rebuilding NEW ----------------------------------------------------------
printf '\nRebuilding NEW from OLD and its patch (NEW deleted before each run):\n'
printf 'best / median of %d runs, peak memory\n' "$runs"
row "program" "patch bytes" "best s" "median s" "peak MB"
measure remove_rebuilt "$tvx" apply "$work/patch.tvx" "$old" "$work/rebuilt"
check_rebuilt "tvx apply"
apply_best=$best
row "tvx apply" "$(stat -c %s "$work/patch.tvx")" "$best" "$median" "$peak"
if [ -f "$work/patch.vcdiff" ]; then
  measure remove_rebuilt xdelta3 -d -f -s "$old" "$work/patch.vcdiff" "$work/rebuilt"
  check_rebuilt "xdelta3 -d"
  xdec_best=$best
  row "xdelta3 -d" "$(stat -c %s "$work/patch.vcdiff")" "$best" "$median" "$peak"
fi
if [ -f "$work/patch.bsdiff" ] && have bspatch; then
  measure remove_rebuilt bspatch "$old" "$work/rebuilt" "$work/patch.bsdiff"
  check_rebuilt "bspatch"
  bsp_best=$best
  row "bspatch" "$(stat -c %s "$work/patch.bsdiff")" "$best" "$median" "$peak"
fi
[ -n "${xdec_best:-}" ] &&
  printf '  xdelta3 -d time / tvx apply time: %s\n' "$(ratio "$xdec_best" "$apply_best")"
[ -n "${bsp_best:-}" ] &&
  printf '  bspatch time / tvx apply time:    %s\n' "$(ratio "$bsp_best" "$apply_best")"

# --- the updater against its bound --------------------------------------------
"$here/updater.sh" "$build" "$runs"
exit 0
