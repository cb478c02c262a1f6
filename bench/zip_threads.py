#!/usr/bin/env python3
"""Adding on every core: `kestrix add` with its compression threads beside
7-Zip (`7zz a -tzip -mx5`, its default threads) and bsdtar on the same
100 MB mixed folder, runs interleaved (ours, theirs, ours, theirs); how our
time scales from 1 thread to the machine's cores; the same on 2 cores
(taskset); that every thread count writes the same archive; and the peak
memory for 1 GB of input as one file and as 4 MB files. Wall time is the
best of KX_BENCH_RUNS runs; CPU time (user + sys) and the load average are
given beside it, as the machine may be shared.

Uses the release build (scripts/bench builds it).
"""
import filecmp
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zip_vs_7zz import KESTRIX, MB, make_mixed_folder, peak_memory_kb  # noqa: E402

RUNS = int(os.environ.get("KX_BENCH_RUNS", "3"))


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(argv, cwd, out):
    """Wall and CPU seconds of one run."""
    if os.path.exists(out):
        os.remove(out)
    c0 = children_cpu()
    t0 = time.perf_counter()
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t0, children_cpu() - c0


def interleaved(commands, cwd):
    """Best wall time of each named command (with that run's CPU time), the
    commands taking turns."""
    best = {}
    for _ in range(RUNS):
        for name, (argv, out) in commands.items():
            t = timed(argv, cwd, out)
            if name not in best or t[0] < best[name][0]:
                best[name] = t
    return best


def describe_tree(folder):
    sizes = sorted((os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(folder) for f in fs), reverse=True)
    large = [n for n in sizes if n > 4 * MB]
    return "%d files, %d over 4 MB (%s MB), median %.1f KB" % (
        len(sizes), len(large), " + ".join("%.1f" % (n / MB) for n in large) or "0", sizes[len(sizes) // 2] / 1024)


def load():
    return "load average %.1f %.1f %.1f" % os.getloadavg()


def main():
    if not os.path.exists(KESTRIX) or not shutil.which("7zz") or not shutil.which("bsdtar"):
        print("needs build/release/bin/kestrix, 7zz and bsdtar")
        return 1
    cores = os.cpu_count() or 1
    work = tempfile.mkdtemp(prefix="kx_threads_bench.")
    try:
        data = os.path.join(work, "data")
        total = make_mixed_folder(data, 100 * MB)
        k = lambda threads, out: ([KESTRIX, "add", "-r", "-q", "-T", str(threads), out, "data"], os.path.join(work, out))
        print("tree: %s; %s" % (describe_tree(data), load()))
        best = interleaved({
            "kestrix": k(0, "k.zip"),
            "7zz": (["7zz", "a", "-tzip", "-mx5", "7.zip", "data"], os.path.join(work, "7.zip")),
            "bsdtar": (["bsdtar", "-a", "-cf", "b.zip", "data"], os.path.join(work, "b.zip")),
        }, work)
        sizes = {n: os.path.getsize(os.path.join(work, f)) for n, f in (("kestrix", "k.zip"), ("7zz", "7.zip"), ("bsdtar", "b.zip"))}
        print("add %.1f MB on %d cores, best of %d:" % (total / MB, cores, RUNS))
        for name in ("kestrix", "7zz", "bsdtar"):
            wall, cpu = best[name]
            print("  %-8s %7.2f s  (cpu %5.2f s)  %6.1f MB/s  archive %.1f MB  (ours %.2fx faster)" % (
                name, wall, cpu, total / MB / wall, sizes[name] / MB, wall / best["kestrix"][0]))
        print("  " + load())

        # No thread count can beat the time one thread takes for the largest
        # file: each file is one Deflate stream, compressed by one worker.
        largest = max((os.path.join(d, f) for d, _, fs in os.walk(data) for f in fs), key=os.path.getsize)
        rel = os.path.relpath(largest, work)
        alone = interleaved({
            "kestrix": ([KESTRIX, "add", "-q", "-T", "1", "one.zip", rel], os.path.join(work, "one.zip")),
            "7zz": (["7zz", "a", "-tzip", "-mx5", "one7.zip", rel], os.path.join(work, "one7.zip")),
        }, work)
        print("  largest file alone (%.1f MB): kestrix one thread %.2f s, 7zz %.2f s" % (
            os.path.getsize(largest) / MB, alone["kestrix"][0], alone["7zz"][0]))

        print("scaling of kestrix add -T N:")
        counts = sorted({n for n in (1, 2, 3, 4, 6, 8, 12) if n < cores} | {cores})
        scale = interleaved({str(n): k(n, "t%d.zip" % n) for n in counts}, work)
        for n in counts:
            wall, cpu = scale[str(n)]
            print("  -T %-3d %7.2f s  (cpu %5.2f s)  speed-up %.2f" % (n, wall, cpu, scale["1"][0] / wall))
        same = all(filecmp.cmp(os.path.join(work, "t1.zip"), os.path.join(work, "t%d.zip" % n), shallow=False)
                   for n in counts)
        print("  every thread count wrote the same archive: %s; %s" % ("yes" if same else "NO", load()))

        two = interleaved({
            "T0": (["taskset", "-c", "0,1"] + k(0, "c0.zip")[0], os.path.join(work, "c0.zip")),
            "T1": (["taskset", "-c", "0,1"] + k(1, "c1.zip")[0], os.path.join(work, "c1.zip")),
        }, work)
        print("on 2 cores (taskset): threads %.2f s (cpu %.2f s), one thread %.2f s (cpu %.2f s), speed-up %.2f; %s" % (
            two["T0"][0], two["T0"][1], two["T1"][0], two["T1"][1], two["T1"][0] / two["T0"][0], load()))
        shutil.rmtree(data)

        block = os.urandom(MB // 2) + b"".join(b"line %d of text\n" % i for i in range(40000))[: MB // 2]
        one = os.path.join(work, "one")
        many = os.path.join(work, "many")
        os.makedirs(one)
        os.makedirs(many)
        with open(os.path.join(one, "input.bin"), "wb") as f:
            for _ in range(1024):
                f.write(block)
        for i in range(256):
            with open(os.path.join(many, "p%03d.bin" % i), "wb") as f:
                for _ in range(4):
                    f.write(block)
        for label, folder in (("one 1 GB file", "one"), ("256 files of 4 MB", "many")):
            kb = peak_memory_kb([KESTRIX, "add", "-r", "-q", "m.zip", folder], work)
            os.remove(os.path.join(work, "m.zip"))
            print("peak memory of kestrix add, %s, %d threads: %.1f MB" % (label, cores, kb / 1024))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
