#!/usr/bin/env python3
"""One large file on every core: `kestrix add -6 -T N` beside `pigz -6 -p N`
on the same file (1 GB by default, KX_BENCH_LARGE_MB), each pinned to N
cores (taskset) for N = 1, 2, 3 and all; the runs take turns (ours, pigz,
ours, pigz), and the best wall time of KX_BENCH_RUNS (default 5) is kept,
with that run's CPU time and the load average. Checks that every thread
count wrote the same archive, and gives the archive's size beside pigz's.

The file is a mixed corpus of this machine (Python source, machine code,
gzip files) repeated to size.

Uses the release build (scripts/bench builds it).
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zip_threads import load, timed  # noqa: E402
from zip_vs_7zz import KESTRIX, MB  # noqa: E402

RUNS = int(os.environ.get("KX_BENCH_RUNS", "5"))
SIZE = int(os.environ.get("KX_BENCH_LARGE_MB", "1024")) * MB


def gather(root, suffix, limit):
    out = bytearray()
    for d, _, fs in sorted(os.walk(root)):
        for f in sorted(fs):
            if len(out) >= limit:
                return bytes(out)
            p = os.path.join(d, f)
            if f.endswith(suffix) and os.path.isfile(p) and not os.path.islink(p):
                with open(p, "rb") as fh:
                    out += fh.read(limit - len(out))
    return bytes(out)


def make_file(path):
    unit = (gather("/usr/lib/python3.11", ".py", 12 * MB) + gather("/usr/bin", "", 6 * MB)
            + gather("/usr/share/doc", ".gz", 2 * MB))
    with open(path, "wb") as f:
        left = SIZE
        while left > 0:
            f.write(unit[:left])
            left -= len(unit)


def main():
    if not os.path.exists(KESTRIX) or not shutil.which("pigz"):
        print("needs build/release/bin/kestrix and pigz")
        return 1
    cores = len(os.sched_getaffinity(0))
    work = tempfile.mkdtemp(prefix="kx_large_bench.")
    try:
        make_file(os.path.join(work, "large.bin"))
        print("one file of %.0f MB; %s" % (SIZE / MB, load()))
        print("threads  kestrix s (cpu)      pigz s (cpu)      ours vs pigz (speed)")
        for n in sorted({1, 2, 3, cores}):
            pin = ["taskset", "-c", "0-%d" % (n - 1)]
            ours = [KESTRIX, "add", "-q", "-6", "-T", str(n), "t%d.zip" % n, "large.bin"]
            pigz = ["sh", "-c", "pigz -6 -p %d -c large.bin > large.gz" % n]
            best = {}
            for _ in range(RUNS):
                for name, argv, out in (("ours", ours, "t%d.zip" % n), ("pigz", pigz, "large.gz")):
                    t = timed(pin + argv, work, os.path.join(work, out))
                    if name not in best or t[0] < best[name][0]:
                        best[name] = t
            print("%7d  %8.2f (%6.2f)  %8.2f (%6.2f)  %6.2fx   %s" % (
                n, best["ours"][0], best["ours"][1], best["pigz"][0], best["pigz"][1],
                best["pigz"][0] / best["ours"][0], load()))
        same = all(filecmp.cmp(os.path.join(work, "t1.zip"), os.path.join(work, "t%d.zip" % n), shallow=False)
                   for n in {2, 3, cores})
        print("every thread count wrote the same archive: %s" % ("yes" if same else "NO"))
        print("archive %.1f MB, pigz %.1f MB" % (os.path.getsize(os.path.join(work, "t1.zip")) / MB,
                                                os.path.getsize(os.path.join(work, "large.gz")) / MB))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
