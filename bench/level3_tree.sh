#!/usr/bin/env bash
# A scratch copy of the tree raised to level 3, built: the README's "Making
# the next update level" followed step by step. MENDRO_PAYLOAD_LEVEL "3", a
# level-3 revision in every row's recipe (most rows change again, some keep
# their level-2 revision, some never change), and in payload/mendro.rc a
# line for each patch the table then promises (fromL/NAME.PAT for the
# patches from level 2), and the golden transcripts brought up to date for
# each file the payload now patches and did not before. The build makes
# the patches, proves each against the revision of every earlier level it
# serves and binds them; its check refuses a description that misses one,
# so the lines written here cannot be wrong without the build saying so.
#
# Usage: bench/level3_tree.sh ROOT SCRATCH
#   ROOT: the tree to copy; SCRATCH: the folder that receives it as
#   SCRATCH/tree, built in SCRATCH/tree/build (mendro, tvx and rcbind).
#   The logs of the configure and the build go to SCRATCH too.
set -euo pipefail
root=$1
scratch=$2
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
lines, promised, newly_patched = [], [], []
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
        if level2 == "KEPT" and level3 != "KEPT":
            newly_patched.append(name)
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

# The golden transcripts (the README's step 6): a file the payload patches
# now and did not before says "installed revision" in check.txt, and each
# of its lines that said "no patch necessary" says "OK" in the others.
golden = tree + "/tests/golden/"
for file, answer in (("check.txt", "installed revision"), ("update.txt", "OK"),
                     ("update.log", "OK"), ("undo.txt", "OK")):
    text = open(golden + file, newline="").read()
    for name in newly_patched:
        text = re.sub(r"(?m)^(\t[^\r\n]*\b" + re.escape(name) + r"\.\.\.\.)no patch necessary(\r?)$",
                      lambda m: m[1] + answer + m[2], text)
    open(golden + file, "w", newline="").write(text)
EOF

# --- the build -------------------------------------------------------------
echo "building the level-3 mendro in $build ..."
cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMENDRO_TESTS=OFF \
  >"$scratch/cmake.log" 2>&1 || { cat "$scratch/cmake.log" >&2; exit 1; }
cmake --build "$build" -j8 --target mendro tvx_tool rcbind >"$scratch/build.log" 2>&1 ||
  { tail -30 "$scratch/build.log" >&2; exit 1; }
record=$build/payload/check.record
head -n 2 "$record" | sed 's/^/check: /'
grep -q "^level 2 proven against " "$record" ||
  { echo "the build did not prove the patches from level 2" >&2; exit 1; }
