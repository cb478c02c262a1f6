#!/usr/bin/env python3
"""Whole-process comparison of `kestrix list|test|extract` with bsdtar.

Archives (made here with Python's zipfile, deflated):
  small-100k  100,000 small entries
  big-100m    about 100 MB of data: text and incompressible binary files
  small-1k    1,000 small entries (with small-100k: peak memory as entries grow)

bsdtar has no test mode; its counterpart is extracting to standard output
(`bsdtar -xOf`), which also decompresses and checks every entry. Each
command runs REPEAT times; the best wall time and the peak resident memory
are reported, with the ratio bsdtar time / kestrix time (above 1: we are
faster).
"""
import os
import random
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


def make_small(path, count):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(count):
            z.writestr("dir%03d/file%06d.txt" % (i % 500, i), b"small entry %d\n" % i * (1 + i % 20))


def make_big(path):
    rnd = random.Random(1)
    words = [b"%x" % rnd.getrandbits(rnd.randint(4, 40)) for _ in range(5000)]
    text = b" ".join(rnd.choice(words) for _ in range(1500000))           # ~12 MB, deflates to about half
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(10):
            z.writestr("text%02d.txt" % i, text[i:] + text[:i])
            z.writestr("binary%02d.bin" % i, rnd.randbytes(5 << 20))        # incompressible: stored blocks


def run(argv, cwd=None):
    """Best wall time over REPEAT runs, and peak memory in KiB.

    A child forked from this (large) Python process starts with its memory
    counted, so the peak comes from /usr/bin/time, whose own child starts small.
    """
    best, peak = None, 0
    for _ in range(REPEAT):
        if cwd:
            shutil.rmtree(cwd, ignore_errors=True)
            os.makedirs(cwd)
        report = os.path.join(tempfile.gettempdir(), "kxbench-time-%d" % os.getpid())
        with open(os.devnull, "wb") as null:
            t0 = time.perf_counter()
            code = subprocess.call(["/usr/bin/time", "-o", report, "-f", "%M"] + argv, stdout=null, stderr=null,
                                   cwd=cwd)
            dt = time.perf_counter() - t0
        if code != 0:
            sys.exit("%s failed with %d" % (" ".join(argv), code))
        with open(report) as f:
            peak = max(peak, int(f.read().split()[-1]))
        os.remove(report)
        best = dt if best is None else min(best, dt)
    return best, peak


def main():
    if not os.path.exists(KESTRIX):
        sys.exit("build kestrix first (release preset): " + KESTRIX)
    work = tempfile.mkdtemp(prefix="kxbench-")
    try:
        archives = {
            "small-1k": os.path.join(work, "small1k.zip"),
            "small-100k": os.path.join(work, "small100k.zip"),
            "big-100m": os.path.join(work, "big100m.zip"),
        }
        make_small(archives["small-1k"], 1000)
        make_small(archives["small-100k"], 100000)
        make_big(archives["big-100m"])
        out = os.path.join(work, "out")
        print("%-11s %-8s %10s %10s %7s %12s %12s" % ("archive", "command", "kestrix s", "bsdtar s", "ratio",
                                                      "kestrix KiB", "bsdtar KiB"))
        for name, path in archives.items():
            size = os.path.getsize(path)
            jobs = [("list", [KESTRIX, "list", path], ["bsdtar", "-tvf", path], None),
                    ("test", [KESTRIX, "test", path], ["bsdtar", "-xOf", path], None),
                    ("extract", [KESTRIX, "extract", path, "-o"], ["bsdtar", "-xf", path], out)]
            for command, ours, theirs, cwd in jobs:
                t_ours, m_ours = run(ours, cwd)
                t_theirs, m_theirs = run(theirs, cwd)
                print("%-11s %-8s %10.3f %10.3f %6.2fx %12d %12d" % (name, command, t_ours, t_theirs,
                                                                      t_theirs / t_ours, m_ours, m_theirs))
            print("%-11s (%d bytes)" % ("", size))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
