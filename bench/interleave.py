#!/usr/bin/env python3
"""Runs several commands in turn, RUNS rounds, and reports for each the
median CPU time (user + system, from the kernel's accounting of the child)
and the largest peak resident memory (through /usr/bin/time: a child forked
from Python would carry Python's own size as its peak).

  interleave.py RUNS NAME PREP CMD [NAME PREP CMD ...]

PREP is a shell command run untimed before each run of CMD ('' for none);
CMD is split like a shell word list and run without a shell, its output
discarded. A CMD that fails stops the script with its standard error.
Prints one line per command: NAME<TAB>median s<TAB>min s<TAB>max s<TAB>peak MB
"""
import os
import shlex
import subprocess
import sys
import tempfile


def run_once(prep, cmd, memory_file):
    if prep:
        subprocess.run(prep, shell=True, check=True)
    argv = ["/usr/bin/time", "-f", "%M", "-o", memory_file] + shlex.split(cmd)
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(argv, stdout=null, stderr=subprocess.PIPE)
        # The usage of time includes that of the command it waited for.
        _, status, usage = os.wait4(child.pid, 0)
        err = child.stderr.read()
        child.stderr.close()
        child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.stderr.write("failed (%d): %s\n%s" % (child.returncode, cmd,
                                                  err.decode(errors="replace")))
        sys.exit(1)
    with open(memory_file) as f:
        kb = int(f.read().split()[-1])
    return usage.ru_utime + usage.ru_stime, kb


def main():
    runs = int(sys.argv[1])
    args = sys.argv[2:]
    cases = [args[i:i + 3] for i in range(0, len(args), 3)]
    cpu = {name: [] for name, _, _ in cases}
    peak = {name: 0 for name, _, _ in cases}
    memory_file = os.path.join(tempfile.mkdtemp(), "rss")
    for _ in range(runs):
        for name, prep, cmd in cases:
            seconds, kb = run_once(prep, cmd, memory_file)
            cpu[name].append(seconds)
            peak[name] = max(peak[name], kb)
    for name, _, _ in cases:
        times = sorted(cpu[name])
        print("%s\t%.4f\t%.4f\t%.4f\t%.1f" % (name, times[len(times) // 2],
                                              times[0], times[-1],
                                              peak[name] / 1024))


if __name__ == "__main__":
    main()
