#!/usr/bin/env bash
# The size of a level-3 payload: the patches that a level-3 mendro carries
# for installations at level 1 and at level 2, beside what the peers make
# of the same files.
#
# A scratch copy of the tree is raised to level 3 (bench/level3_tree.sh) as the README's "Making
# the next update level" says: MENDRO_PAYLOAD_LEVEL "3", a level-3 revision
# in every row's recipe (most rows change again, some keep their level-2
# revision, some never change), and in payload/mendro.rc a line for each
# patch the table then promises (fromL/NAME.PAT for the patches from level
# 2). The build makes the patches, proves each against the revision of
# every earlier level it serves and binds them; its check refuses a
# description that misses one, so the lines written here cannot be wrong
# without the build saying so.
#
# Then, per product file, for each earlier revision that differs from the
# new one (a file that level 2 kept is one revision: counted once):
#   - the payload's patch (tvx, 4-byte blocks, as the build makes them);
#   - `tvx diff` with the block size it chooses, on the same pairs;
#   - `xdelta3 -e -s OLD NEW` and `zstd --patch-from=OLD NEW` (level 3,
#     zstd's default), on the same pairs;
# and, beside those, the chain of level-to-level patches (level 1 to 2,
# level 2 to 3) that an updater serving each level from the one before
# would ship, by xdelta3 and zstd.
#
# Usage: bench/payload_size.sh [KEEP]
#   KEEP: a folder to keep the scratch tree in (default: a temporary one,
#   removed at the end).
# Needs xdelta3 and zstd (bench/run.sh installs them as root: `apt-get
# install xdelta3 zstd`).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
for tool in xdelta3 zstd python3 cmp; do
  command -v "$tool" >/dev/null ||
    { echo "bench/payload_size.sh needs $tool (apt-get install xdelta3 zstd)" >&2; exit 1; }
done
if [ $# -gt 0 ]; then
  scratch=$1
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/mendro-level3.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
fi
tree=$scratch/tree
build=$tree/build

# --- the tree at level 3, built ------------------------------------------
"$here/level3_tree.sh" "$root" "$scratch"
record=$build/payload/check.record
# rcbind proves the bound payload the same way.
"$build/tools/rcbind" --list --against "$build/payload/installed" \
  --against "2=$build/payload/level2" "$build/update/mendro" >"$scratch/list.txt" ||
  { cat "$scratch/list.txt" >&2; exit 1; }
echo "rcbind --list: $(grep -c '; proven$' "$scratch/list.txt") patches proven"

# --- the figures -----------------------------------------------------------
payload=$build/payload
tvx=$build/tools/tvx
work=$scratch/peers
rm -rf "$work"
mkdir -p "$work"
size() { stat -c %s "$1"; }

bound=0
bound_count=0
while read -r id crc path; do
  bound=$((bound + $(size "$path")))
  bound_count=$((bound_count + 1))
done < <(tail -n +3 "$record")

chosen=0 xdelta=0 zstd_bytes=0 pairs=0
chain_xdelta=0 chain_zstd=0 chain_pairs=0
delta() {  # OLD NEW: adds the peers' patch sizes to $xd and $zs
  xdelta3 -e -f -s "$1" "$2" "$work/p.xd"
  # (zstd says on standard error that it took its long mode for the
  # reference: the mode --patch-from takes anyway.)
  zstd -q -f --patch-from="$1" "$2" -o "$work/p.zst" 2>/dev/null
  xd=$(size "$work/p.xd")
  zs=$(size "$work/p.zst")
}
for new in "$payload"/level3/*; do
  name=$(basename "$new")
  one=$payload/installed/$name
  two=$payload/level2/$name
  # Each earlier revision other than the new one, once.
  olds=()
  cmp -s "$one" "$new" || olds+=("$one")
  if ! cmp -s "$two" "$one" && ! cmp -s "$two" "$new"; then olds+=("$two"); fi
  for old in "${olds[@]}"; do
    "$tvx" diff -q -f "$old" "$new" "$work/p.pat"
    chosen=$((chosen + $(size "$work/p.pat")))
    delta "$old" "$new"
    xdelta=$((xdelta + xd))
    zstd_bytes=$((zstd_bytes + zs))
    pairs=$((pairs + 1))
  done
  # The chain: level 1 to 2, level 2 to 3, each where it changes.
  for step in "$one $two" "$two $new"; do
    set -- $step
    cmp -s "$1" "$2" && continue
    delta "$1" "$2"
    chain_xdelta=$((chain_xdelta + xd))
    chain_zstd=$((chain_zstd + zs))
    chain_pairs=$((chain_pairs + 1))
  done
done

ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
echo
echo "level-3 payload: $bound_count patches for levels 1 and 2 ($pairs pairs of revisions)"
printf '%-44s %10s %8s\n' "" bytes "/ zstd"
printf '%-44s %10d %8s\n' "payload (tvx, 4-byte blocks, as bound)" "$bound" "$(ratio "$bound" "$zstd_bytes")"
printf '%-44s %10d %8s\n' "tvx diff, chosen block size" "$chosen" "$(ratio "$chosen" "$zstd_bytes")"
printf '%-44s %10d %8s\n' "xdelta3 -e -s OLD NEW" "$xdelta" "$(ratio "$xdelta" "$zstd_bytes")"
printf '%-44s %10d %8s\n' "zstd --patch-from=OLD NEW" "$zstd_bytes" "1.00"
echo "level to level ($chain_pairs pairs: level 1 to 2, level 2 to 3):"
printf '%-44s %10d %8s\n' "xdelta3 -e -s OLD NEW" "$chain_xdelta" "$(ratio "$chain_xdelta" "$zstd_bytes")"
printf '%-44s %10d %8s\n' "zstd --patch-from=OLD NEW" "$chain_zstd" "$(ratio "$chain_zstd" "$zstd_bytes")"
