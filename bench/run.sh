#!/usr/bin/env bash
# Benchmarks of the tvx tool and of Crc32File against their peers:
#   - Crc32File against zlib's crc32 (through Python), both reading a file;
#   - on each pair of files: tvx diff against xdelta3 -e and zstd -3
#     --patch-from, tvx apply against xdelta3 -d and zstd -d --patch-from,
#     CPU time and peak memory as medians of interleaved runs, with ratios;
#     and the patch of every block size 1 to 256 against the chosen one;
#   - tvx diff of a NEW equal to OLD and of an empty NEW against xdelta3 -e;
#   - mendro /U on the sample product against its bound (bench/updater.sh).
# Pairs: a deterministic 16 MiB pair of binary-like files (bsdiff and
# bspatch join there), the gcc and g++ drivers, two releases of the small
# library libnsl (libnsl.so.1 and libnsl.so.2), and gcc's cc1 and cc1plus
# (35 MB, related programs whose patch is full of jumps); a pair whose
# files this machine lacks is left out, saying so.
#
# Usage: bench/run.sh [RUNS]      RUNS: interleaved rounds per figure (5)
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
command -v zstd >/dev/null || missing+=(zstd)
command -v bspatch >/dev/null || missing+=(bsdiff)
command -v python3 >/dev/null || missing+=(python3)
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
have_python_zlib() { python3 -c 'import zlib' >/dev/null 2>&1; }
have python3 && [ -x /usr/bin/time ] ||
  { echo "bench/run.sh needs python3 and /usr/bin/time to time its runs" >&2; exit 1; }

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
printf '\n%d interleaved rounds per figure; CPU is user + system time.\n' "$runs"

# --- timing helpers ----------------------------------------------------------
interleave=$here/interleave.py
# ratio A B: A / B with two decimals, "-" when B is 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }
# field NAME COLUMN: a column of interleave.py's line for NAME.
field() { awk -F'\t' -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/times"; }
row() { printf '  %-24s %12s %9s %9s\n' "$@"; }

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

# --- one pair ----------------------------------------------------------------
# pair NAME OLD NEW: patches made and applied by tvx and its peers, and the
# sweep of block sizes.
pair() {
  local name=$1 a=$2 b=$3
  printf '\n=== %s: OLD %d bytes, NEW %d bytes\n' "$name" "$(stat -c %s "$a")" \
    "$(stat -c %s "$b")"
  local cases=(tvx "" "$tvx diff -f $a $b $work/p.tvx")
  have xdelta3 && cases+=(xdelta3 "" "xdelta3 -e -f -s $a $b $work/p.vcdiff")
  have zstd && cases+=(zstd "" "zstd -q -f -3 --patch-from=$a $b -o $work/p.zst")
  python3 "$interleave" "$runs" "${cases[@]}" >"$work/times"
  "$tvx" diff -v -f "$a" "$b" "$work/p.tvx" 2>/dev/null >"$work/verbose"
  local chosen
  chosen=$(sed -n 's/.* blocks of \([0-9]*\) bytes.*/\1/p' "$work/verbose")
  printf 'Building a patch:\n'
  row program "patch bytes" "CPU s" "peak MB"
  row "tvx diff (size $chosen)" "$(stat -c %s "$work/p.tvx")" \
    "$(field tvx 2)" "$(field tvx 5)"
  have xdelta3 && row "xdelta3 -e" "$(stat -c %s "$work/p.vcdiff")" \
    "$(field xdelta3 2)" "$(field xdelta3 5)"
  have zstd && row "zstd -3 --patch-from" "$(stat -c %s "$work/p.zst")" \
    "$(field zstd 2)" "$(field zstd 5)"
  peers_ratio

  cases=(tvx "rm -f $work/out" "$tvx apply $work/p.tvx $a $work/out")
  have xdelta3 &&
    cases+=(xdelta3 "rm -f $work/out" "xdelta3 -d -f -s $a $work/p.vcdiff $work/out")
  have zstd &&
    cases+=(zstd "rm -f $work/out" "zstd -q -d -f --patch-from=$a $work/p.zst -o $work/out")
  python3 "$interleave" "$runs" "${cases[@]}" >"$work/times"
  printf 'Rebuilding NEW:\n'
  row program "patch bytes" "CPU s" "peak MB"
  row "tvx apply" "$(stat -c %s "$work/p.tvx")" "$(field tvx 2)" "$(field tvx 5)"
  have xdelta3 && row "xdelta3 -d" "$(stat -c %s "$work/p.vcdiff")" \
    "$(field xdelta3 2)" "$(field xdelta3 5)"
  have zstd && row "zstd -d --patch-from" "$(stat -c %s "$work/p.zst")" \
    "$(field zstd 2)" "$(field zstd 5)"
  peers_ratio
  have xdelta3 && printf '  tvx apply peak memory / xdelta3 -d: %s\n' \
    "$(ratio "$(field tvx 5)" "$(field xdelta3 5)")"
  for tool in tvx xdelta3 zstd; do  # each rebuilt NEW, checked once
    case $tool in
      tvx) rm -f "$work/out"; "$tvx" apply "$work/p.tvx" "$a" "$work/out" ;;
      xdelta3) have xdelta3 || continue
        xdelta3 -d -f -s "$a" "$work/p.vcdiff" "$work/out" ;;
      zstd) have zstd || continue
        zstd -q -d -f --patch-from="$a" "$work/p.zst" -o "$work/out" ;;
    esac
    cmp -s "$work/out" "$b" || { echo "$tool did not rebuild NEW" >&2; exit 1; }
  done

  # Every block size, once each (patch sizes do not vary between runs).
  local size smallest=0 best=0 four=0
  for size in $(seq 1 256); do
    "$tvx" diff -f --block-size "$size" "$a" "$b" "$work/s.tvx" 2>/dev/null
    local bytes
    bytes=$(stat -c %s "$work/s.tvx")
    [ "$size" = 4 ] && four=$bytes
    if [ "$smallest" = 0 ] || [ "$bytes" -lt "$smallest" ]; then
      smallest=$bytes
      best=$size
    fi
  done
  printf 'Block sizes 1 to 256: smallest patch %d bytes (size %d); chosen %d\n' \
    "$smallest" "$best" "$(stat -c %s "$work/p.tvx")"
  printf '  chosen / smallest: %s   size 4 / smallest: %s\n' \
    "$(awk -v a="$(stat -c %s "$work/p.tvx")" -v b="$smallest" 'BEGIN { printf "%.4f", a / b }')" \
    "$(awk -v a="$four" -v b="$smallest" 'BEGIN { printf "%.4f", a / b }')"
}

# The tvx line against the faster of the peers in $work/times.
peers_ratio() {
  local fastest="" name t
  for name in xdelta3 zstd; do
    t=$(field "$name" 2)
    [ -n "$t" ] || continue
    if [ -z "$fastest" ] || awk -v a="$t" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then
      fastest=$t
    fi
  done
  [ -n "$fastest" ] &&
    printf '  tvx CPU / faster peer: %s\n' "$(ratio "$(field tvx 2)" "$fastest")"
  return 0
}

# --- the pairs -----------------------------------------------------------------
pair "generated 16 MiB pair" "$old" "$new"
if have bsdiff && have bspatch; then
  # Some seconds a run: once each, for its patch size and apply time.
  python3 "$interleave" 1 bsdiff "" "bsdiff $old $new $work/p.bsdiff" >"$work/times"
  printf '  bsdiff (1 run):        %12s %9s %9s\n' "$(stat -c %s "$work/p.bsdiff")" \
    "$(field bsdiff 2)" "$(field bsdiff 5)"
  python3 "$interleave" "$runs" bspatch "rm -f $work/out" \
    "bspatch $old $work/out $work/p.bsdiff" >"$work/times"
  printf '  bspatch:               %12s %9s %9s\n' "$(stat -c %s "$work/p.bsdiff")" \
    "$(field bspatch 2)" "$(field bspatch 5)"
fi

gcc_driver=$(readlink -f "$(command -v gcc 2>/dev/null || true)" 2>/dev/null || true)
gxx_driver=$(readlink -f "$(command -v g++ 2>/dev/null || true)" 2>/dev/null || true)
if [ -f "$gcc_driver" ] && [ -f "$gxx_driver" ] && [ "$gcc_driver" != "$gxx_driver" ]; then
  pair "gcc driver -> g++ driver" "$gcc_driver" "$gxx_driver"
else
  printf '\n=== gcc driver -> g++ driver: left out (no gcc and g++ here)\n'
fi

# Two releases of one small library: glibc's libnsl 1 and the libnsl 2
# that took it over (Debian's libnsl2), about 95 KB each.
libdir=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
nsl1=$libdir/libnsl.so.1
nsl2=$(readlink -f "$libdir/libnsl.so.2" 2>/dev/null || true)
if [ -f "$nsl1" ] && [ -f "$nsl2" ]; then
  pair "libnsl 1 -> libnsl 2 (small library, two releases)" "$nsl1" "$nsl2"
else
  printf '\n=== libnsl 1 -> libnsl 2: left out (libnsl.so.1 and libnsl.so.2 not here)\n'
fi

cc1=$(gcc -print-prog-name=cc1 2>/dev/null || true)
cc1plus=$(gcc -print-prog-name=cc1plus 2>/dev/null || true)
if [ -f "$cc1" ] && [ -f "$cc1plus" ]; then
  pair "cc1 -> cc1plus (jump-heavy)" "$cc1" "$cc1plus"
else
  printf '\n=== cc1 -> cc1plus: left out (gcc'"'"'s cc1 and cc1plus not here)\n'
fi

# --- trivial diffs -------------------------------------------------------------
printf '\n=== trivial diffs of the 16 MiB OLD: building a patch\n'
cp "$old" "$work/same.bin"
: >"$work/empty.bin"
cases=(same "" "$tvx diff -f -q $old $work/same.bin $work/p.tvx"
       empty "" "$tvx diff -f -q $old $work/empty.bin $work/p.tvx")
have xdelta3 && cases+=(
  xsame "" "xdelta3 -e -f -s $old $work/same.bin $work/p.vcdiff"
  xempty "" "xdelta3 -e -f -s $old $work/empty.bin $work/p.vcdiff")
python3 "$interleave" "$runs" "${cases[@]}" >"$work/times"
row "NEW" "tvx CPU s" "xdelta3 -e" "ratio"
row "equal to OLD" "$(field same 2)" "$(field xsame 2)" \
  "$(ratio "$(field same 2)" "$(field xsame 2)")"
row "empty" "$(field empty 2)" "$(field xempty 2)" \
  "$(ratio "$(field empty 2)" "$(field xempty 2)")"

# --- the updater against its bound --------------------------------------------
"$here/updater.sh" "$build" "$runs"
exit 0
