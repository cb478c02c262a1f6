#!/usr/bin/env python3
"""The main window beside `kestrix` on the same archives, under Xvfb.

Archives (made here with Python's zipfile):
  small-20k   20,000 small deflated entries: extract and test
  big-500m    about 500 MB in 25 entries, text and incompressible: extract and test
  many-200k   200,000 stored empty entries: listing to a full list

The window's time is the operation alone, measured inside the program
(gui_operations: from the command to its summary, or from the open request
to the last listed row); `kestrix`'s is the whole process. Each runs REPEAT
times; the best is reported with the ratio window / command line (the goal:
at most 1.2 for extract and test, at most 3 for the listing).
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("KX_BENCH_BIN", os.path.join(ROOT, "build", "release", "bin"))
REPEAT = int(os.environ.get("REPEAT", "3"))


def make_small(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(20000):
            z.writestr("dir%03d/file%06d.txt" % (i % 200, i), b"small entry %d\n" % i * (1 + i % 20))


def make_big(path):
    rnd = random.Random(1)
    words = [b"%x" % rnd.getrandbits(rnd.randint(4, 40)) for _ in range(5000)]
    text = b" ".join(rnd.choice(words) for _ in range(2500000))  # ~20 MB
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for i in range(20):
            z.writestr("text%02d.txt" % i, text[i:] + text[:i])
        for i in range(5):
            z.writestr("binary%02d.bin" % i, rnd.randbytes(20 << 20))


def make_many(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(200000):
            z.writestr("d%03d/f%06d.txt" % (i % 1000, i), b"")


def best(fn):
    return min(fn() for _ in range(REPEAT))


def cli(args, out=None):
    def once():
        if out:
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
        t0 = time.perf_counter()
        subprocess.run([os.path.join(BIN, "kestrix")] + args, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        return time.perf_counter() - t0
    return best(once)


GAPS = []


def gui(display_env, mode, archive, out=None):
    def once():
        if out:
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
        args = [os.path.join(BIN, "gui_operations"), mode, archive] + ([out] if out else [])
        r = subprocess.run(args, env=display_env, capture_output=True, text=True, check=True)
        GAPS.append(float(r.stderr.split("without events")[1].split()[0]))
        return float(r.stdout.split()[-1])
    return best(once)


def main():
    work = tempfile.mkdtemp(prefix="kxguibench")
    xvfb = None
    try:
        small, big, many = (os.path.join(work, n) for n in ("small-20k.zip", "big-500m.zip", "many-200k.zip"))
        make_small(small)
        make_big(big)
        make_many(many)
        out = os.path.join(work, "out")
        # One private display for every window run.
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                sys.exit("Xvfb did not start")
            number += chunk
        env = dict(os.environ, DISPLAY=":" + number.decode().strip(),
                   KESTRIX_REGISTRY_DIR=os.path.join(work, "registry"), NO_AT_BRIDGE="1")
        rows = [
            ("extract small-20k", gui(env, "extract", small, out), cli(["extract", small, "-d", out, "-o"], out)),
            ("test    small-20k", gui(env, "test", small), cli(["test", small])),
            ("extract big-500m", gui(env, "extract", big, out), cli(["extract", big, "-d", out, "-o"], out)),
            ("test    big-500m", gui(env, "test", big), cli(["test", big])),
            ("list    many-200k", gui(env, "list", many), cli(["list", many])),
        ]
        print("%-20s %10s %10s %8s" % ("operation", "window s", "kestrix s", "ratio"))
        for name, g, c in rows:
            print("%-20s %10.3f %10.3f %8.2f" % (name, g, c, g / c))
        print("longest time the window handled no events: %.0f ms" % max(GAPS))
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
