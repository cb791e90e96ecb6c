#!/usr/bin/env python3
"""Whole runs of mendro on a mutated payload.

    fuzz/mutated_runs.py [--runs N] [--seed S] [--build DIR]

Each run binds the payload with one thing damaged -- a patch with a byte
changed, a header field overwritten, bytes inserted or the file cut, or a
byte of the bound program's binding changed -- and updates a fresh copy of
the sample installation unattended (mendro /U on a drive C: of its own).
The payload is bound by the tests' own binder (tests/product/bind_unjudged,
built with the tests), since rcbind refuses to bind a payload that mendro
would refuse.

Every run must end with status 0 or 1, never by a signal or a hang; leave
every managed file and script as its installed or its new revision, never
torn; leave no recovery batch file that copies a work copy that is not
there; and a run with status 0 must have installed every new revision.
A run that breaks one of these is kept in BUILD/mutated-runs/ with what it
printed. The exit status is 1 when any run did.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ANCHOR_MAGIC = b"\x7fMendroRcAnchor\x01"
HEADER_FIELDS = [11, 32, 41, 43, 47, 51, 55, 59, 61]  # CRCs, sizes, offsets


def mutate_patch(data, rng):
    """A patch with one kind of damage, and a word for it."""
    data = bytearray(data)
    kind = rng.choice(["byte", "header", "field", "insert", "cut"])
    if kind == "byte":
        at = rng.randrange(len(data))
        data[at] ^= 1 << rng.randrange(8)
    elif kind == "header":
        at = rng.randrange(min(len(data), 200))
        data[at] = rng.randrange(256)
    elif kind == "field":
        at = rng.choice(HEADER_FIELDS)
        data[at:at + 4] = struct.pack("<I", rng.choice(
            [0, 1, 0xFFFFFFFF, rng.randrange(1 << 32),
             struct.unpack_from("<I", data, at)[0] + rng.choice([-1, 1, 4])
             & 0xFFFFFFFF]))
    elif kind == "insert":
        at = rng.randrange(len(data) + 1)
        data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 9)))
    else:
        del data[rng.randrange(len(data)):]
    return bytes(data), "%s at %d" % (kind, at if kind != "cut" else len(data))


def damage_binding(path, rng):
    """Change one byte of the binding bound into the program at path."""
    data = bytearray(open(path, "rb").read())
    anchor = data.find(ANCHOR_MAGIC)
    start = struct.unpack_from("<Q", data, anchor + 16)[0]
    at = rng.randrange(start, len(data))
    data[at] ^= 1 << rng.randrange(8)
    open(path, "wb").write(data)
    return "binding byte %d" % (at - start)


def find_file(folder, name):
    """The file of folder whose name is name, case aside, or None."""
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


def host_path(drive, os2_path):
    """C:\\A\\B on the drive folder, each component found case aside."""
    path = drive
    for part in os2_path[3:].split("\\"):
        found = find_file(path, part) if os.path.isdir(path) else None
        if found is None:
            return None
        path = found
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def judge(status, drive, installed, new_folders):
    """What the run broke, or an empty list. new_folders: where the new
    revisions are (the product files, the scripts)."""
    faults = []
    if status not in (0, 1):
        faults.append("exit status %d" % status)
    install = os.path.join(drive, "LUMENAR")
    for name in sorted(os.listdir(installed)):
        before = read(os.path.join(installed, name))
        after_path = find_file(install, name)
        after = read(after_path) if after_path else None
        new = before
        for folder in new_folders:
            if os.path.exists(os.path.join(folder, name)):
                new = read(os.path.join(folder, name))
        if after not in (before, new):
            faults.append("%s is neither its installed nor its new revision" % name)
        elif status == 0 and after != new:
            faults.append("%s not updated by a run that succeeded" % name)
    batch = find_file(install, "MENDRO2.CMD")
    if batch:
        for line in read(batch).decode("latin-1").splitlines():
            if line.startswith("COPY "):
                source = line.split(" ")[1]
                if host_path(drive, source) is None:
                    faults.append("MENDRO2.CMD copies %s, which is not there" % source)
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    payload = os.path.join(build, "payload")
    # The sample product's folders, as the build names them.
    levels = dict(line.split("=", 1) for line in
                  open(os.path.join(build, "product", "levels.sh")).read().split("\n") if "=" in line)
    installed = os.path.join(payload, levels["SAMPLE_INSTALLED"].strip("'"))
    level2 = os.path.join(payload, levels["SAMPLE_NEW"].strip("'"))
    mendro = os.path.join(build, "update", "mendro")
    binder = os.path.join(build, "tests", "product", "bind_unjudged")
    patches = sorted(f for f in os.listdir(payload) if f.endswith(".PAT"))
    kept = os.path.join(build, "mutated-runs")
    rng = random.Random(args.seed)
    statuses = {}
    found = 0
    for run in range(args.runs):
        work = tempfile.mkdtemp(prefix="mendro-mutated.")
        try:
            desc = os.path.join(work, "payload")
            os.makedirs(desc)
            shutil.copy(os.path.join(ROOT, "payload", "mendro.rc"), desc)
            shutil.copytree(os.path.join(ROOT, "payload", "scripts"),
                            os.path.join(desc, "scripts"))
            program = os.path.join(work, "mendro")
            binding = rng.random() < 0.2
            if not binding:
                name = rng.choice(patches)
                data, how = mutate_patch(read(os.path.join(payload, name)), rng)
                open(os.path.join(desc, name), "wb").write(data)
                what = "%s: %s" % (name, how)
            bound = subprocess.run(
                [binder, "-I", os.path.join(ROOT, "payload"), "-I", payload,
                 os.path.join(desc, "mendro.rc"), mendro, program],
                capture_output=True)
            if bound.returncode != 0:
                sys.exit("binding failed: %s" % bound.stderr.decode())
            os.chmod(program, 0o700)
            if binding:
                what = damage_binding(program, rng)
            drive = os.path.join(work, "drive")
            shutil.copytree(installed, os.path.join(drive, "LUMENAR"))
            env = dict(os.environ, OS2_DRIVE_C=drive, LIBPATH="C:\\LUMENAR")
            try:
                result = subprocess.run([program, "/U"], env=env, capture_output=True,
                                        stdin=subprocess.DEVNULL, timeout=120)
                status = result.returncode
                output = result.stdout + result.stderr
            except subprocess.TimeoutExpired:
                status, output = -999, b"timed out\n"
            statuses[status] = statuses.get(status, 0) + 1
            faults = judge(status, drive, installed,
                           [level2, os.path.join(ROOT, "payload", "scripts")])
            if faults:
                found += 1
                where = os.path.join(kept, "run%d" % run)
                shutil.rmtree(where, ignore_errors=True)
                shutil.copytree(work, where, symlinks=True)
                open(os.path.join(where, "output"), "wb").write(output)
                print("run %d (%s): %s" % (run, what, "; ".join(faults)))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print("%d runs, seed %d: exit statuses %s; %d runs broke a rule"
          % (args.runs, args.seed,
             ", ".join("%d: %d" % kv for kv in sorted(statuses.items())), found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
