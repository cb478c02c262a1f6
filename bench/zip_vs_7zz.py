#!/usr/bin/env python3
"""Whole-process comparison of `kestrix add` / `kestrix delete` with 7-Zip.

1. Adding a 100 MB folder of mixed files (text, source, machine code,
   already compressed data): `kestrix add -r` against `7zz a -tzip -mmt=1`.
2. Deleting half of the entries of a 100,000-entry archive:
   `kestrix delete` against `7zz d`, both given the same five patterns.
3. Peak memory of `kestrix add` for a 1 MB and a 1 GB input file.

Times are wall-clock seconds of the whole process, best of three, in the
same run. Uses the release build (scripts/bench builds it).
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KESTRIX = os.path.join(ROOT, "build", "release", "bin", "kestrix")
MB = 1 << 20


def run(argv, cwd):
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def best_of(n, prepare, argv, cwd):
    best = None
    for _ in range(n):
        prepare()
        t0 = time.perf_counter()
        run(argv, cwd)
        elapsed = time.perf_counter() - t0
        best = elapsed if best is None else min(best, elapsed)
    return best


def make_mixed_folder(folder, total):
    """Copies files from the system's trees until `total` bytes, plus some
    already compressed and random files, keeping their relative paths."""
    rng = random.Random(1)
    size = 0
    sources = ["/usr/lib/python3.11", "/usr/include", "/usr/share/doc", "/usr/bin"]
    quota = {"/usr/lib/python3.11": 40 * MB, "/usr/include": 25 * MB, "/usr/share/doc": 10 * MB, "/usr/bin": 15 * MB}
    for src in sources:
        used = 0
        for dirpath, dirnames, filenames in os.walk(src):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                if not os.path.isfile(path) or os.path.islink(path):
                    continue
                n = os.path.getsize(path)
                if used + n > quota[src] or n == 0:
                    continue
                dest = os.path.join(folder, src.strip("/").replace("/", "_"), os.path.relpath(path, src))
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                try:
                    shutil.copyfile(path, dest)
                except OSError:
                    continue
                used += n
            if used >= quota[src]:
                break
        size += used
    blobs = os.path.join(folder, "blobs")
    os.makedirs(blobs)
    i = 0
    while size < total:
        n = min(rng.randint(64 << 10, 2 * MB), total - size)
        with open(os.path.join(blobs, "noise%03d.bin" % i), "wb") as f:
            f.write(rng.randbytes(n))
        size += n
        i += 1
    return size


def peak_memory_kb(argv, cwd):
    """Peak resident memory of one child process, from its own resource usage."""
    child = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise subprocess.CalledProcessError(child.returncode, argv)
    return usage.ru_maxrss


def main():
    if not os.path.exists(KESTRIX) or not shutil.which("7zz"):
        print("needs build/release/bin/kestrix and 7zz")
        return 1
    work = tempfile.mkdtemp(prefix="kx_zip_bench.")
    try:
        # 1. Adding a 100 MB folder.
        data = os.path.join(work, "data")
        total = make_mixed_folder(data, 100 * MB)
        files = sum(len(f) for _, _, f in os.walk(data))
        def clean():
            for name in ("k.zip", "7.zip"):
                p = os.path.join(work, name)
                if os.path.exists(p):
                    os.remove(p)
        tk = best_of(3, clean, [KESTRIX, "add", "-r", "-q", "k.zip", "data"], work)
        t7 = best_of(3, clean, ["7zz", "a", "-tzip", "-mmt=1", "7.zip", "data"], work)
        run([KESTRIX, "add", "-r", "-q", "k.zip", "data"], work)
        run(["7zz", "a", "-tzip", "-mmt=1", "7.zip", "data"], work)
        sk, s7 = os.path.getsize(os.path.join(work, "k.zip")), os.path.getsize(os.path.join(work, "7.zip"))
        print("add %d files, %.1f MB:" % (files, total / MB))
        print("  kestrix add -r       %7.2f s  %6.1f MB/s  archive %.1f MB" % (tk, total / MB / tk, sk / MB))
        print("  7zz a -tzip -mmt=1   %7.2f s  %6.1f MB/s  archive %.1f MB" % (t7, total / MB / t7, s7 / MB))
        print("  speed kestrix / 7zz  %7.2f" % (t7 / tk))
        shutil.rmtree(data)
        clean()

        # 2. Deleting half of a 100,000-entry archive.
        many = os.path.join(work, "many")
        os.makedirs(many)
        for i in range(100000):
            with open(os.path.join(many, "f%05d.txt" % i), "w") as f:
                f.write("entry %d of the archive\n" % i)
        run([KESTRIX, "add", "-r", "-q", "base.zip", "many"], work)
        shutil.rmtree(many)
        patterns = ["many/f%d*" % d for d in range(5)]
        def fresh():
            for name in ("k.zip", "7.zip"):
                shutil.copyfile(os.path.join(work, "base.zip"), os.path.join(work, name))
        tk = best_of(3, fresh, [KESTRIX, "delete", "-q", "k.zip"] + patterns, work)
        t7 = best_of(3, fresh, ["7zz", "d", "7.zip"] + patterns, work)
        print("delete 50,000 of 100,001 entries:")
        print("  kestrix delete       %7.2f s" % tk)
        print("  7zz d                %7.2f s" % t7)
        print("  speed kestrix / 7zz  %7.2f" % (t7 / tk))

        # 3. Peak memory for a 1 MB and a 1 GB input.
        rng = random.Random(2)
        chunk = rng.randbytes(MB // 2) + b"".join(b"line %d of text\n" % i for i in range(40000))[: MB // 2]
        for label, count in (("1 MB", 1), ("1 GB", 1024)):
            path = os.path.join(work, "input.bin")
            with open(path, "wb") as f:
                for _ in range(count):
                    f.write(chunk)
            for name in ("m.zip",):
                p = os.path.join(work, name)
                if os.path.exists(p):
                    os.remove(p)
            kb = peak_memory_kb([KESTRIX, "add", "-q", "m.zip", "input.bin"], work)
            print("peak memory of kestrix add, %s input: %.1f MB" % (label, kb / 1024))
            os.remove(path)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
