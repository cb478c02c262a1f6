#!/usr/bin/env python3
"""The main window beside `kestrix` on the same archives, under Xvfb.

Archives (made here with Python's zipfile):
  small-20k   20,000 small deflated entries: extract and test
  big-500m    about 500 MB in 25 entries, text and incompressible: extract and test
  many-200k   200,000 stored empty entries: listing to a full list

The window's time is the operation alone, measured inside the program
(gui_operations: from the command to its summary and, for Test, until View
Last Output has drawn its text; or from the open request to the last listed
row); `kestrix`'s is the whole process. For Test the time until View Last
Output is asked to show (the work's end) is printed as well. Both read the archive's directory themselves within what is
timed. Runs alternate (window, command line, window, ...) REPEAT times; the
best wall time and the best processor time (user + system) of each are
reported with the ratios window / command line (the goal: at most 1.2 for
extract and test, at most 3 for the listing). The machine may be shared, so
the load averages are printed before and after.

ROWS="test small" (words of the row names, any of the comma-separated
choices) runs only the rows named, and makes only their archives.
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
# A folder to keep the archives in between runs (made there when missing).
ARCHIVES = os.environ.get("KX_BENCH_ARCHIVES")
ROWS = [r.split() for r in os.environ.get("ROWS", "").split(",") if r.strip()]


def wanted(name):
    return not ROWS or any(all(w in name.split() for w in words) for words in ROWS)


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


def fresh(out):
    if out:
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)


def cli_once(args, out=None):
    """Wall and processor seconds of one `kestrix` process."""
    fresh(out)
    t0 = time.perf_counter()
    p = subprocess.Popen([os.path.join(BIN, "kestrix")] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(p.pid, 0)
    return time.perf_counter() - t0, usage.ru_utime + usage.ru_stime


GAPS = []
ASKED = {}  # archive -> seconds until View Last Output was asked for, per Test run


def gui_once(display_env, mode, archive, out=None):
    """Wall and processor seconds of one operation of the window, as gui_operations measures them."""
    fresh(out)
    args = [os.path.join(BIN, "gui_operations"), mode, archive] + ([out] if out else [])
    r = subprocess.run(args, env=display_env, capture_output=True, text=True, check=True)
    GAPS.append(float(r.stderr.split("without events")[1].split()[0]))
    if "asked for after" in r.stderr:
        ASKED.setdefault(archive, []).append(float(r.stderr.split("asked for after")[1].split()[0]))
    wall, cpu = r.stdout.split()[-2:]
    return float(wall), float(cpu)


def interleaved(display_env, mode, archive, cli_args, out=None):
    """Best (wall, cpu) of the window and of `kestrix`, runs alternating."""
    g, c = [], []
    for _ in range(REPEAT):
        g.append(gui_once(display_env, mode, archive, out))
        c.append(cli_once(cli_args, out))
    return (min(w for w, _ in g), min(u for _, u in g)), (min(w for w, _ in c), min(u for _, u in c))


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    work = tempfile.mkdtemp(prefix="kxguibench")
    xvfb = None
    try:
        where = ARCHIVES or work
        small, big, many = (os.path.join(where, n) for n in ("small-20k.zip", "big-500m.zip", "many-200k.zip"))
        out = os.path.join(work, "out")
        rows = [
            ("extract small-20k", "extract", small, ["extract", small, "-d", out, "-o"], out),
            ("test    small-20k", "test", small, ["test", small], None),
            ("extract big-500m", "extract", big, ["extract", big, "-d", out, "-o"], out),
            ("test    big-500m", "test", big, ["test", big], None),
            ("list    many-200k", "list", many, ["list", many], None),
        ]
        rows = [r for r in rows if wanted(r[0].replace("-", " "))]
        needed = {r[2] for r in rows}
        for path, make in ((small, make_small), (big, make_big), (many, make_many)):
            if path in needed and not os.path.exists(path):
                make(path + ".part")
                os.replace(path + ".part", path)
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
        print(load())
        rows = [(name, archive, interleaved(env, mode, archive, cli, o)) for name, mode, archive, cli, o in rows]
        print("%-18s %9s %9s %6s   %9s %9s %6s" % ("operation", "window s", "kestrix s", "ratio",
                                                  "window cpu", "kestrix cpu", "ratio"))
        for name, archive, ((gw, gc), (cw, cc)) in rows:
            print("%-18s %9.3f %9.3f %6.2f   %9.3f %9.3f %6.2f" % (name, gw, cw, gw / cw, gc, cc, gc / cc))
            if name.startswith("test") and archive in ASKED:
                aw = min(ASKED[archive])
                print("%-18s %9.3f %9.3f %6.2f   (until View Last Output is asked for)" % ("", aw, cw, aw / cw))
        print("longest time the window handled no events: %.0f ms" % max(GAPS))
        print(load())
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
