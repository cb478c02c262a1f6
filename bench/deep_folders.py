#!/usr/bin/env python3
"""`kestrix extract` of deep folders against flat entries.

Archives (made here with Python's zipfile, stored, one small file an entry):
  flat-65535         65,535 entries in the destination itself
  deep-grouped       20,000 entries in two 120-level folders, 10,000 in each
  deep-interleaved   the same, the entries alternating between the two folders

Each extraction runs REPEAT times into an empty folder, interleaved across
the archives; the best wall time and the CPU time (user + system) of that
run are reported, with the CPU time per entry. A deep entry should cost
about what a flat one does: its folders are checked once per run, not once
per entry.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KESTRIX = os.environ.get("KESTRIX", os.path.join(ROOT, "build", "release", "bin", "kestrix"))
REPEAT = int(os.environ.get("REPEAT", "3"))
DEPTH = 120


def make(path, names):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i, name in enumerate(names):
            z.writestr(name, b"entry %d\n" % i)


def archives(work):
    a, b = "a/" * DEPTH, "b/" * DEPTH
    sets = {
        "flat-65535": ["f%05d" % i for i in range(65535)],
        "deep-grouped": [(a if i < 10000 else b) + "f%05d" % i for i in range(20000)],
        "deep-interleaved": [(a if i % 2 == 0 else b) + "f%05d" % i for i in range(20000)],
    }
    out = {}
    for name, names in sets.items():
        path = os.path.join(work, name + ".zip")
        make(path, names)
        out[name] = (path, len(names))
    return out


def extract(archive, dest):
    shutil.rmtree(dest, ignore_errors=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    with open(os.devnull, "wb") as null:
        code = subprocess.call([KESTRIX, "extract", archive, "-d", dest, "-o"], stdout=null, stderr=null)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if code != 0:
        sys.exit("kestrix extract %s failed with %d" % (archive, code))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    if not os.path.exists(KESTRIX):
        sys.exit("build kestrix first (release preset): " + KESTRIX)
    with tempfile.TemporaryDirectory(prefix="kxbench-deep-") as work:
        sets = archives(work)
        dest = os.path.join(work, "out")
        best = {}
        for _ in range(REPEAT):
            for name, (path, count) in sets.items():
                wall, cpu = extract(path, dest)
                if name not in best or wall < best[name][0]:
                    best[name] = (wall, cpu, count)
    print("load average: %.2f %.2f %.2f" % os.getloadavg())
    print("%-17s %8s %8s %8s %12s" % ("archive", "entries", "wall s", "cpu s", "cpu us/entry"))
    for name, (wall, cpu, count) in best.items():
        print("%-17s %8d %8.3f %8.3f %12.1f" % (name, count, wall, cpu, cpu / count * 1e6))


if __name__ == "__main__":
    main()
