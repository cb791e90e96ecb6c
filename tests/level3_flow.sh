#!/usr/bin/env bash
# The README's level-3 flow, whole: a scratch copy of the tree raised to
# level 3 and built (bench/level3_tree.sh), and its mendro run on sample
# installations at level 1, at level 2 (made by this tree's level-2 mendro,
# which leaves its backup folder Mendro15.2) and at a mix of the two.
# On each, `mendro /U` must bring every product file to level 3 and every
# script to the payload's; `mendro /R /U` must then put back exactly the
# installation as it was, byte for byte, the level-2 mendro's backup folder
# with it; on the level-2 one, the level-2 mendro's `/R /U` must then
# return it to level 1. /C is run before each update, and on the mix must
# name the files of level 2 by their level. Last, an update cut short on a
# mix is finished and undone. With MENDRO_LEVEL3_SUITE=1 the copy's whole
# suite is built and run as well.
#
# It builds a whole tree, so it runs only when asked: MENDRO_LEVEL3=1
# (CTest label level3); otherwise it reports itself skipped (exit 77).
#
# Usage: tests/level3_flow.sh ROOT LEVEL2_BUILD [SCRATCH]
#   ROOT: the source tree; LEVEL2_BUILD: its build (update/mendro and
#   payload/installed, level2); SCRATCH: where the level-3 tree goes
#   (default: a temporary folder, removed at the end). Transcripts go to
#   SCRATCH/runs.
set -euo pipefail
if [ "${MENDRO_LEVEL3:-0}" != 1 ]; then
  echo "skipped: the level-3 flow builds a scratch tree; set MENDRO_LEVEL3=1 to run it"
  exit 77
fi
root=$(cd "$1" && pwd)
build2=$(cd "$2" && pwd)
if [ $# -gt 2 ]; then
  scratch=$3
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/mendro-level3-flow.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
fi
# MENDRO_LEVEL3_REUSE=1 takes the scratch tree that an earlier run built.
if [ "${MENDRO_LEVEL3_REUSE:-0}" != 1 ] || [ ! -x "$scratch/tree/build/update/mendro" ]; then
  "$root/bench/level3_tree.sh" "$root" "$scratch"
fi
build3=$scratch/tree/build
mendro2=$build2/update/mendro
mendro3=$build3/update/mendro
product=$build3/payload
scripts=$scratch/tree/payload/scripts
runs=$scratch/runs
rm -rf "$runs"
mkdir -p "$runs"
rm -rf "$scratch/level1" "$scratch/level2" "$scratch/mixed"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME DRIVE MENDRO ARGS... : runs mendro on the drive, its transcript
# in runs/NAME.txt; prints the exit status.
run() {
  local name=$1 drive=$2 mendro=$3
  shift 3
  local status=0
  OS2_DRIVE_C=$drive LIBPATH='C:\LUMENAR' "$mendro" "$@" </dev/null \
    >"$runs/$name.txt" 2>"$runs/$name.err" || status=$?
  echo "$status"
}

expect_status() {  # NAME WANTED GOT
  [ "$2" = "$3" ] || fail "$1: exit status $3, wanted $2 (see $runs/$1.txt)"
}

# The installation's every file but the log, with its bytes' checksum.
snapshot() {
  (cd "$1/LUMENAR" && find . -type f ! -name Mendro.Log -print0 | sort -z |
     xargs -0 -r cksum)
}

# Each product file of level 3, each script the payload's.
expect_level3() {  # NAME DRIVE
  local f name
  for f in "$product"/level3/*; do
    name=$(basename "$f")
    cmp -s "$f" "$2/LUMENAR/$name" || fail "$1: $name is not at level 3"
  done
  for f in "$scripts"/*; do
    name=$(basename "$f")
    cmp -s "$f" "$2/LUMENAR/$name" || fail "$1: $name is not the payload's script"
  done
}

# A drive with the installation of level 1, its files of level 2 named.
make_drive() {  # DRIVE LEVEL2_FILES...
  local drive=$1
  shift
  mkdir -p "$drive/LUMENAR"
  cp "$product"/installed/* "$drive/LUMENAR/"
  for name in "$@"; do cp "$product/level2/$name" "$drive/LUMENAR/$name"; done
}

# update_and_undo CASE DRIVE: /C, /U to level 3, /R back as it was.
update_and_undo() {
  local case=$1 drive=$2
  local before after
  before=$(snapshot "$drive")
  expect_status "$case-check" 0 "$(run "$case-check" "$drive" "$mendro3" /C)"
  expect_status "$case-update" 0 "$(run "$case-update" "$drive" "$mendro3" /U)"
  expect_level3 "$case-update" "$drive"
  expect_status "$case-at-level" 3 "$(run "$case-at-level" "$drive" "$mendro3" /U)"
  expect_status "$case-undo" 0 "$(run "$case-undo" "$drive" "$mendro3" /R /U)"
  after=$(snapshot "$drive")
  [ "$after" = "$before" ] || {
    fail "$case-undo: the installation is not as it was before the update"
    diff <(echo "$before") <(echo "$after") || true
  }
  [ ! -e "$drive/LUMENAR/Mendro15.3" ] || fail "$case-undo: Mendro15.3 is left"
}

# Level 1.
make_drive "$scratch/level1/c"
update_and_undo level1 "$scratch/level1/c"

# Level 2, by the level-2 mendro, its backup folder kept; then back to
# level 1 by that mendro.
make_drive "$scratch/level2/c"
level1=$(snapshot "$scratch/level2/c")
expect_status level2-made 0 "$(run level2-made "$scratch/level2/c" "$mendro2" /U)"
[ -d "$scratch/level2/c/LUMENAR/Mendro15.2" ] || fail "level2-made: no Mendro15.2"
update_and_undo level2 "$scratch/level2/c"
expect_status level2-undo-by-level2 0 "$(run level2-undo-by-level2 "$scratch/level2/c" "$mendro2" /R /U)"
after=$(snapshot "$scratch/level2/c")
[ "$after" = "$level1" ] || {
  fail "level2-undo-by-level2: the installation is not back at level 1"
  diff <(echo "$level1") <(echo "$after") || true
}

# A mix: files of level 2 among files of level 1, one of them (LUMNBRIM)
# already at its level-3 revision, which level 2 made.
mixed=(LUMNAXIS.DLL LUMNBRIM.DLL LUMNCORE.DLL LUMNSAGE.EXE)
make_drive "$scratch/mixed/c" "${mixed[@]}"
update_and_undo mixed "$scratch/mixed/c"
for name in LUMNAXIS.DLL LUMNCORE.DLL LUMNSAGE.EXE; do
  grep -q "$name\.*level 2$" "$runs/mixed-check.txt" ||
    fail "mixed-check: $name is not named as of level 2"
done
grep -q "LUMNDUSK\.DLL\.*installed revision$" "$runs/mixed-check.txt" ||
  fail "mixed-check: LUMNDUSK.DLL is not named as the installed revision"

# An update cut short on a mix of levels (the replacement of LUMNREED.DLL
# refused, through the fault library of the level-2 build): /C counts on
# finishing it, the run again finishes it, rebuilding each file from the
# backup copy of its own level, and /R puts the mix back.
faultlib=$build2/tests/faultlib/mendro_faultlib.so
if [ -f "$faultlib" ]; then
  drive=$scratch/cut/c
  rm -rf "$scratch/cut"
  make_drive "$drive"
  expect_status cut-made 0 "$(run cut-made "$drive" "$mendro2" /U)"
  cp "$product/installed/LUMNDUSK.DLL" "$drive/LUMENAR/"
  before=$(snapshot "$drive")
  status=0
  LD_PRELOAD=$faultlib MENDRO_FAULT_RENAME='*LUMENAR/LUMNREED.DLL' OS2_DRIVE_C=$drive \
    LIBPATH='C:\LUMENAR' "$mendro3" /U </dev/null >"$runs/cut-update.txt" 2>&1 || status=$?
  expect_status cut-update 1 "$status"
  [ -f "$drive/LUMENAR/Mendro15.3/UPDATING.RUN" ] || fail "cut-update: no marker of the update"
  expect_status cut-check 0 "$(run cut-check "$drive" "$mendro3" /C)"
  expect_status cut-finish 0 "$(run cut-finish "$drive" "$mendro3" /U)"
  expect_level3 cut-finish "$drive"
  expect_status cut-undo 0 "$(run cut-undo "$drive" "$mendro3" /R /U)"
  [ "$(snapshot "$drive")" = "$before" ] ||
    fail "cut-undo: the installation is not as it was before the update"
else
  echo "no fault library at $faultlib: the update cut short is left out"
fi

# MENDRO_LEVEL3_SUITE=1: the copy's whole suite too, as the README's last
# step asks (./test.sh without installing packages), built with its tests
# beside the flow's build. The copy's own level-3 flow is not asked for
# again from inside it.
if [ "${MENDRO_LEVEL3_SUITE:-0}" = 1 ]; then
  suite=$scratch/tree/build-suite
  echo "building the level-3 tree with its tests in $suite ..."
  if ! cmake -S "$scratch/tree" -B "$suite" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         >"$scratch/suite-cmake.log" 2>&1 ||
     ! cmake --build "$suite" -j8 >"$scratch/suite-build.log" 2>&1; then
    tail -30 "$scratch/suite-cmake.log" "$scratch/suite-build.log"
    fail "suite: the level-3 tree does not build with its tests"
  elif ! env -u MENDRO_LEVEL3 -u MENDRO_LEVEL3_SUITE \
         ctest --test-dir "$suite" --output-on-failure -j8 >"$scratch/suite-ctest.log" 2>&1; then
    grep -A40 "tests passed" "$scratch/suite-ctest.log" || tail -40 "$scratch/suite-ctest.log"
    fail "suite: the level-3 tree's tests fail (see $scratch/suite-ctest.log)"
  else
    grep "tests passed" "$scratch/suite-ctest.log"
  fi
fi

echo "transcripts in $runs"
if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the level-3 flow holds: levels 1, 2 and a mix updated and undone"
