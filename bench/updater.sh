#!/usr/bin/env bash
# mendro /U on the sample product against its bound (bench/updater_bound.cpp:
# read every changed OLD file once, write every NEW file once with an fsync),
# interleaved run by run on fresh copies of the installation, side by side;
# then the system calls of one run of each (strace -f).
#
# Usage: bench/updater.sh BUILD RUNS   (BUILD: a tree with mendro,
# generate_product's folders of the installed revision and the new level,
# and updater_bound)
set -euo pipefail
build=$1
runs=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/mendro-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$build/product/levels.sh"  # SAMPLE_INSTALLED, SAMPLE_NEW
old=$build/payload/$SAMPLE_INSTALLED
new=$build/payload/$SAMPLE_NEW
changed=()
for f in "$old"/*; do
  [ -f "$new/$(basename "$f")" ] && ! cmp -s "$f" "$new/$(basename "$f")" &&
    changed+=("$(basename "$f")")
done

fresh_drive() {
  rm -rf "$work/c" "$work/out"
  mkdir -p "$work/c/LUMENAR" "$work/out"
  cp -p "$old"/* "$work/c/LUMENAR/"
  sync
}
run_mendro() {
  OS2_DRIVE_C=$work/c LIBPATH='C:\LUMENAR' "$@" "$build/update/mendro" /U >/dev/null
}
run_bound() {
  "$@" "$build/bench/updater_bound" "$old" "$new" "$work/out" "${changed[@]}" >/dev/null
}
elapsed_us() {
  local t0 t1
  t0=$(date +%s%N)
  "$@"
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

mendro_us=()
bound_us=()
for ((i = 0; i < runs; i++)); do
  fresh_drive
  mendro_us+=("$(elapsed_us run_mendro)")
  fresh_drive
  bound_us+=("$(elapsed_us run_bound)")
done
m=$(median "${mendro_us[@]}")
b=$(median "${bound_us[@]}")
printf '\nmendro /U on the sample product (%d changed files) against its bound,\n' "${#changed[@]}"
printf 'medians of %d interleaved runs\n' "$runs"
printf '  %-16s %10s\n' "program" "median s"
printf '  %-16s %10s\n' "mendro /U" "$(awk -v u="$m" 'BEGIN { printf "%.3f", u / 1e6 }')"
printf '  %-16s %10s\n' "bound" "$(awk -v u="$b" 'BEGIN { printf "%.3f", u / 1e6 }')"
printf '  mendro / bound: %s\n' "$(awk -v a="$m" -v b="$b" 'BEGIN { printf "%.1fx", a / b }')"

command -v strace >/dev/null || { echo "  system calls: left out (no strace)"; exit 0; }
# count TRACE PATTERN: lines of an strace log matching PATTERN
tally() {
  local trace=$1
  awk -v log_opens=0 '
    /openat\(.*Mendro\.Log/ && !/= -1/ { log_opens++ }
    /newfstatat\(|[^f]stat\(|lstat\(|statx\(/ { stats++ }
    /getdents64\(/ { dents++ }
    /fsync\(/ { fsyncs++ }
    /^[0-9]+ +(read|pread64)\(/ { n = $NF; if (n > 0) rbytes += n }
    /^[0-9]+ +(write|pwrite64)\(/ { n = $NF; if (n > 0) wbytes += n }
    END { printf "%d %d %d %d %d %d\n", log_opens, stats, dents, fsyncs, rbytes, wbytes }
  ' "$trace"
}
calls='trace=openat,newfstatat,stat,lstat,statx,getdents64,fsync,read,pread64,write,pwrite64'
fresh_drive
run_mendro strace -f -qq -e "$calls" -o "$work/mendro.trace"
read -r mlog mstat mdents mfsync mread mwrite < <(tally "$work/mendro.trace")
fresh_drive
run_bound strace -f -qq -e "$calls" -o "$work/bound.trace"
read -r _ bstat bdents bfsync bread bwrite < <(tally "$work/bound.trace")
printf '\nSystem calls of one run (strace -f)\n'
printf '  %-12s %10s %8s %9s %7s %12s %12s\n' "program" "log opens" "stats" "getdents" "fsyncs" "bytes read" "bytes written"
printf '  %-12s %10s %8s %9s %7s %12s %12s\n' "mendro /U" "$mlog" "$mstat" "$mdents" "$mfsync" "$mread" "$mwrite"
printf '  %-12s %10s %8s %9s %7s %12s %12s\n' "bound" "-" "$bstat" "$bdents" "$bfsync" "$bread" "$bwrite"
