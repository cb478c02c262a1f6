#!/usr/bin/env python3
"""Adding many small files: `kestrix add -r` of 100,000 files of 15 bytes
(100 folders of 1,000, names of 25 characters) beside bsdtar and 7-Zip,
runs interleaved (ours on one thread, ours on every core, bsdtar, 7zz).
Gives each program's peak resident memory (/usr/bin/time -v, lowest and
highest of KX_BENCH_RUNS runs) and wall time (best run), with the load
average. Pass another kestrix to compare builds: its figures come beside.

Uses the release build (scripts/bench builds it).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zip_vs_7zz import KESTRIX  # noqa: E402

RUNS = int(os.environ.get("KX_BENCH_RUNS", "5"))
FOLDERS, PER_FOLDER = 100, 1000


def make_tree(root):
    for d in range(FOLDERS):
        folder = os.path.join(root, "d%03d" % d)
        os.makedirs(folder)
        for i in range(PER_FOLDER):
            n = d * PER_FOLDER + i
            with open(os.path.join(folder, "file-%06d.txt" % n), "w") as f:
                f.write("entry %08d\n" % n)


def measured(argv, cwd, out):
    """Peak resident KB and wall seconds of one run."""
    if os.path.exists(out):
        os.remove(out)
    t0 = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v"] + argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - t0
    for line in done.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1]), wall
    raise RuntimeError("no peak memory from /usr/bin/time -v")


def load():
    return "load average %.1f %.1f %.1f" % os.getloadavg()


def main():
    others = sys.argv[1:]
    if not os.path.exists(KESTRIX) or not shutil.which("bsdtar") or not shutil.which("7zz") or \
            not os.path.exists("/usr/bin/time"):
        print("needs build/release/bin/kestrix, bsdtar, 7zz and /usr/bin/time")
        return 1
    work = tempfile.mkdtemp(prefix="kx_many_bench.")
    try:
        make_tree(os.path.join(work, "tree"))
        commands = {}
        for label, exe in [("kestrix", KESTRIX)] + [(os.path.basename(x), x) for x in others]:
            commands[label + " -T 1"] = ([exe, "add", "-r", "-q", "-T", "1", "k.zip", "tree"], "k.zip")
            commands[label + " all cores"] = ([exe, "add", "-r", "-q", "k.zip", "tree"], "k.zip")
        commands["bsdtar"] = (["bsdtar", "-a", "-cf", "b.zip", "tree"], "b.zip")
        commands["7zz"] = (["7zz", "a", "-tzip", "-mx5", "7.zip", "tree"], "7.zip")
        print("add %d files of 15 bytes, %d runs each, interleaved; %s" % (FOLDERS * PER_FOLDER, RUNS, load()))
        seen = {name: [] for name in commands}
        for _ in range(RUNS):
            for name, (argv, out) in commands.items():
                seen[name].append(measured(argv, work, os.path.join(work, out)))
        for name, runs in seen.items():
            peaks = [kb for kb, _ in runs]
            print("  %-20s peak %6.1f-%6.1f MB  best %6.2f s" % (
                name, min(peaks) / 1024, max(peaks) / 1024, min(wall for _, wall in runs)))
        print("  " + load())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
