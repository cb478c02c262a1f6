#!/usr/bin/env python3
"""Add of a 100 MB folder tree: the main window beside `kestrix add`, under Xvfb.

The tree (made here): 400 text files of about 150 KB (words, compressible) and
40 files of 1 MB of random bytes, in 20 folders; about 100 MB. Both add it
with subfolders at "Normal" (level 7) to a copy of the same one-entry
archive: the window through the Add dialog's wild-card mode ("*"), the
command line as `kestrix add ARCHIVE -7 -r -D -J '*'` in the folder. The
window's time is the Add command alone (gui_add); `kestrix`'s the whole
process. Each runs REPEAT times; the best is reported with the ratio
window / command line (the goal: at most 1.1) and the window's longest
stretch without handling events.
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


def make_tree(folder):
    rnd = random.Random(7)
    words = [b"%x" % rnd.getrandbits(rnd.randint(4, 40)) for _ in range(3000)]
    for d in range(20):
        os.makedirs(os.path.join(folder, "dir%02d" % d))
    for i in range(400):
        text = b" ".join(rnd.choice(words) for _ in range(19000))
        with open(os.path.join(folder, "dir%02d" % (i % 20), "text%03d.txt" % i), "wb") as f:
            f.write(text)
    for i in range(40):
        with open(os.path.join(folder, "dir%02d" % (i % 20), "random%02d.bin" % i), "wb") as f:
            f.write(os.urandom(1 << 20))


def main():
    work = tempfile.mkdtemp(prefix="kx-addbench-")
    try:
        tree = os.path.join(work, "tree")
        make_tree(tree)
        size = sum(os.path.getsize(os.path.join(r, f)) for r, _, fs in os.walk(tree) for f in fs)
        seed = os.path.join(work, "seed.zip")
        with zipfile.ZipFile(seed, "w") as z:
            z.writestr("first.txt", b"first")
        env = dict(os.environ, KESTRIX_REGISTRY_DIR=os.path.join(work, "registry"))
        gui, cli, gap = [], [], []
        for _ in range(REPEAT):
            target = os.path.join(work, "gui.zip")
            shutil.copy(seed, target)
            r = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                                os.path.join(BIN, "gui_add"), target, tree],
                               capture_output=True, text=True, env=env, check=True)
            gui.append(float(r.stdout.split()[-1]))
            gap.append(float(r.stderr.split("events")[-1].split()[0]))
            summary = r.stderr.splitlines()[0]
            target = os.path.join(work, "cli.zip")
            shutil.copy(seed, target)
            t0 = time.perf_counter()
            subprocess.run([os.path.join(BIN, "kestrix"), "add", target, "-7", "-r", "-D", "-J", "*"],
                           cwd=tree, stdout=subprocess.DEVNULL, env=env, check=True)
            cli.append(time.perf_counter() - t0)
        same = zipfile.ZipFile(os.path.join(work, "gui.zip")).namelist() == \
            zipfile.ZipFile(os.path.join(work, "cli.zip")).namelist()
        print("tree %.1f MB; window: %s" % (size / 1e6, summary))
        print("add 100 MB tree  window %.2f s  kestrix add %.2f s  ratio %.2f  longest without events %.0f ms  "
              "same entries: %s" % (min(gui), min(cli), min(gui) / min(cli), max(gap), same))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
