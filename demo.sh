#!/usr/bin/env bash
# Builds Mendro and updates a sample Lumenar installation with it:
# the installed revision is laid on a temporary drive C:, mendro /U brings it
# to the update level after mendro /C has said that it would apply, and a
# second run says that the installation is already at the level.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target mendro

build=$PWD/build
# PAYLOAD_LEVEL and LEVEL_NAME, as the build read them from product/levels.h,
# and the sample product's folders (SAMPLE_INSTALLED, SAMPLE_NEW), which the
# build writes afresh.
. "$build/product/levels.sh"
drive=$(mktemp -d /tmp/mendro-demo-drive.XXXXXX)
trap 'rm -rf "$drive"' EXIT
mkdir -p "$drive/LUMENAR"
cp -p "$build/payload/$SAMPLE_INSTALLED/"* "$drive/LUMENAR/"

export OS2_DRIVE_C=$drive
export LIBPATH='C:\LUMENAR'

step() { printf '\n=== %s\n\n' "$*"; }

step "Drive C: is $drive; the installation is C:\\LUMENAR; LIBPATH=$LIBPATH"
ls -l "$drive/LUMENAR"

step "mendro /C: would the update apply? (nothing is written)"
check=0
"$build/update/mendro" /C || check=$?
step "mendro /C exited with status $check (0: it would apply)"

step "mendro /U"
status=0
"$build/update/mendro" /U || status=$?
step "mendro exited with status $status"

step "The log, C:\\LUMENAR\\Mendro.Log (line ends are CR LF)"
tr -d '\r' < "$drive/LUMENAR/Mendro.Log"

step "The installed files against level $PAYLOAD_LEVEL"
same=0; differ=0
for f in "$build/payload/$SAMPLE_NEW/"*; do
  name=$(basename "$f")
  if cmp -s "$f" "$drive/LUMENAR/$name"; then
    same=$((same + 1))
  else
    differ=$((differ + 1)); echo "differs: $name"
  fi
done
echo "$same files equal level $PAYLOAD_LEVEL, $differ differ"

step "The backup directory C:\\LUMENAR\\$LEVEL_NAME holds the originals"
ls "$drive/LUMENAR/$LEVEL_NAME"

step "A second run has nothing to do: the installation is already at the level (status 3 expected)"
status2=0
"$build/update/mendro" /U || status2=$?
step "second run exited with status $status2"

[ "$check" -eq 0 ] && [ "$status" -eq 0 ] && [ "$differ" -eq 0 ] && [ "$status2" -eq 3 ]
