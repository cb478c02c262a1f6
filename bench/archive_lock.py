"""The archive lock's cost: `kestrix list` of a 100,000-entry archive,
`kestrix add` of a 100 MB tree and `kestrix add -g` of one small file to
the 100,000-entry archive (its journal), in interleaved runs.

Usage: archive_lock.py [BASELINE_KESTRIX [KESTRIX]]

With a baseline (a kestrix built without the lock), each round runs both
programs on the same files, in alternating order, and the medians and
their ratio are printed; without one, only our figures. KESTRIX defaults
to build/release/bin/kestrix.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST_ROUNDS, ADD_ROUNDS, GROW_ROUNDS = 41, 9, 21


def make_files(folder):
    archive = os.path.join(folder, "many.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        for i in range(100000):
            z.writestr("d%03d/entry%06d.txt" % (i % 500, i), b"x" * (i % 37))
    tree = os.path.join(folder, "tree")
    rng = random.Random(7)
    words = [bytes(rng.choice(b"abcdefghij klmnop") for _ in range(rng.randint(3, 9))) for _ in range(4000)]
    for i in range(100):
        os.makedirs(os.path.join(tree, "f%02d" % (i % 10)), exist_ok=True)
        text = b" ".join(rng.choice(words) for _ in range(180000))[: 1 << 20]
        with open(os.path.join(tree, "f%02d" % (i % 10), "file%03d.txt" % i), "wb") as f:
            f.write(text)
    return archive, tree


def timed(argv, cwd):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def grow_one(program, folder, archive):
    """add -g of one small file to a fresh copy of `archive`; the copy is not timed."""
    copy = os.path.join(folder, "out-grow.zip")
    shutil.copyfile(archive, copy)
    small = os.path.join(folder, "small.txt")
    with open(small, "wb") as f:
        f.write(b"one more entry\n")
    return timed([program, "add", "-q", "-g", copy, "small.txt"], folder)


def main():
    baseline = sys.argv[1] if len(sys.argv) > 1 else None
    ours = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build/release/bin/kestrix")
    programs = {"ours": ours}
    if baseline:
        programs["baseline"] = baseline
    folder = tempfile.mkdtemp(prefix="kxbench-lock-")
    try:
        archive, tree = make_files(folder)
        cases = [
            ("list, 100,000 entries", LIST_ROUNDS, lambda p, n: timed([p, "list", archive], folder)),
            ("add, 100 MB tree", ADD_ROUNDS,
             lambda p, n: timed([p, "add", "-q", "-r", "out-%s-%d.zip" % (n, time.monotonic_ns()), "tree"], folder)),
            ("add -g, one small file", GROW_ROUNDS, lambda p, n: grow_one(p, folder, archive)),
        ]
        print("load average before: %.1f %.1f %.1f" % os.getloadavg())
        for what, rounds, run in cases:
            times = {name: [] for name in programs}
            for r in range(rounds):
                order = list(programs.items())
                if r % 2:
                    order.reverse()
                for name, program in order:
                    times[name].append(run(program, name))
                for f in os.listdir(folder):
                    if f.startswith("out-"):
                        os.remove(os.path.join(folder, f))
            medians = {name: statistics.median(t) for name, t in times.items()}
            line = "%-22s ours %.3f s" % (what, medians["ours"])
            if baseline:
                line += ", baseline %.3f s, ours/baseline %.3f" % (medians["baseline"], medians["ours"] / medians["baseline"])
            line += " (median of %d; best: ours %.3f s" % (rounds, min(times["ours"]))
            if baseline:
                line += ", baseline %.3f s" % min(times["baseline"])
            print(line + ")")
        print("load average after: %.1f %.1f %.1f" % os.getloadavg())
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
