#!/usr/bin/env bash
# The size of a level-3 payload: the patches that a level-3 mendro carries
# for installations at level 1 and at level 2, beside what the peers make
# of the same files.
#
# A scratch copy of the tree is raised to level 3 as the README's "Making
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

# --- the tree at level 3 ---------------------------------------------------
echo "copying the tree into $tree ..."
rm -rf "$tree"
mkdir -p "$tree"
tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . |
  tar -C "$tree" -xf -

python3 - "$tree" <<'EOF'
import re, sys
tree = sys.argv[1]

# Each row's revision at level 3: a size (the file changes again, or for
# the first time) or KEPT. Rows not named keep their level-2 revision.
LEVEL3 = {
    "LUMNAXIS.DLL": "271000", "LUMNCORE.DLL": "672000", "LUMNDUSK.DLL": "270000",
    "LUMNEDGE.DLL": "91200", "LUMNFERN.DLL": "7000", "LUMNISLE.DLL": "6950",
    "LUMNKELP.DLL": "6980", "LUMNMOSS.DLL": "6990", "LUMNOPAL.DLL": "34",
    "LUMNPINE.DLL": "6960", "LUMNREED.DLL": "270500", "LUMNSAGE.EXE": "271200",
    "LUMNTIDE.DLL": "270100",
}

levels = tree + "/product/levels.h"
text = open(levels).read()
text = text.replace('#define MENDRO_PAYLOAD_LEVEL "2"', '#define MENDRO_PAYLOAD_LEVEL "3"')
open(levels, "w").write(text)

table = tree + "/product/managed_files.def"
row = re.compile(r'^PRODUCT_FILE\((\d+), "([^"]+)", ([^,]+), ([^)]+)\)$')
lines, promised = [], []
for line in open(table).read().split("\n"):
    m = row.match(line)
    if m:
        rid, name, level1, level2 = int(m[1]), m[2], m[3].strip(), m[4].strip()
        level3 = LEVEL3.get(name, "KEPT")
        line = 'PRODUCT_FILE(%d, "%s", %s, %s, %s)' % (rid, name, level1, level2, level3)
        base = name.rsplit(".", 1)[0]
        changes = level2 != "KEPT" or level3 != "KEPT"
        if changes:
            promised.append((rid, base + ".PAT"))
        if level2 != "KEPT" and level3 != "KEPT":
            promised.append((rid + 10000, "from2/" + base + ".PAT"))
    lines.append(line)
open(table, "w").write("\n".join(lines))

# The description: its lines of patches from the table's promise, the
# scripts' lines as they were.
rc = tree + "/payload/mendro.rc"
text = open(rc).read()
text = re.sub(r"RESOURCE 256 \d+ \S+\.PAT\n", "", text)
patches = "".join("RESOURCE 256 %d %s\n" % p for p in sorted(promised, key=lambda p: (p[0] // 10000, p[0])))
text = text.replace("\n// The scripts", patches + "\n// The scripts", 1)
open(rc, "w").write(text)
EOF

# --- the build -------------------------------------------------------------
echo "building the level-3 mendro in $build ..."
cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMENDRO_TESTS=OFF \
  >"$scratch/cmake.log" 2>&1 || { cat "$scratch/cmake.log" >&2; exit 1; }
cmake --build "$build" -j8 --target mendro tvx_tool >"$scratch/build.log" 2>&1 ||
  { tail -30 "$scratch/build.log" >&2; exit 1; }
record=$build/payload/check.record
head -n 2 "$record" | sed 's/^/check: /'
grep -q "^level 2 proven against " "$record" ||
  { echo "the build did not prove the patches from level 2" >&2; exit 1; }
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
