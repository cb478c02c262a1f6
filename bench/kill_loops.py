#!/usr/bin/env python3
"""SIGKILL at random moments of `kestrix add` overwriting a large archive.

Two modes, on an archive of about 300 MB:
  grow       `kestrix add -g` (new entries written over the old directory);
  copy-over  `kestrix add` of an archive with a second hard link (the new
             archive is copied over the old one's contents).
Each trial starts from the old archive, kills the writer after a random
delay within the length of an uninterrupted run, then runs `kestrix test`
(which first puts an update cut short right), `7zz t` and Python's
zipfile (testzip and the entry names). An outcome is "old" or "new" when
every check passes and the entries are exactly the old or the new set,
"bad" otherwise. Exits 1 when any trial is bad.

  KESTRIX=path/to/kestrix python3 bench/kill_loops.py [--trials N] [--mb M]
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KESTRIX = os.environ.get("KESTRIX", os.path.join(ROOT, "build", "release", "bin", "kestrix"))


def quiet(*argv, cwd):
    return subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace")


def write_random(path, size, seed):
    rng = random.Random(seed)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 1 << 20)
            f.write(rng.randbytes(n))
            left -= n


def outcome(work, old_names, new_names):
    """'old', 'new' or 'bad: why'; the `kestrix test` that runs first restores."""
    t = quiet(KESTRIX, "test", "old.zip", cwd=work)
    if t.returncode != 0:
        return "bad: kestrix test " + t.stdout[-300:]
    s = quiet("7zz", "t", "old.zip", cwd=work)
    if s.returncode != 0 or "Everything is Ok" not in s.stdout:
        return "bad: 7zz t " + s.stdout[-300:]
    try:
        with zipfile.ZipFile(os.path.join(work, "old.zip")) as z:
            broken = z.testzip()
            names = sorted(z.namelist())
    except Exception as e:  # noqa: BLE001 - any failure to read is a bad outcome
        return "bad: zipfile " + str(e)
    if broken:
        return "bad: testzip " + broken
    if names == old_names:
        return "old"
    if names == new_names:
        return "new"
    return "bad: entries " + " ".join(sorted(set(names) ^ set(new_names))[:5])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--trials", type=int, default=25, help="trials per mode")
    ap.add_argument("--mb", type=int, default=300, help="size of the old archive")
    ap.add_argument("--level", default="0", help="compression level of the added file")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as tmp:
        src, work = os.path.join(tmp, "src"), os.path.join(tmp, "work")
        os.makedirs(src)
        os.makedirs(work)
        count = max(1, args.mb // 10)
        old_names = []
        for i in range(count):
            name = "part%03d.bin" % i
            write_random(os.path.join(src, name), args.mb * (1 << 20) // count, i)
            old_names.append(name)
        write_random(os.path.join(src, "added.bin"), 64 << 20, 999)
        new_names = sorted(old_names + ["added.bin"])
        made = quiet(KESTRIX, "add", "-0", "-j", os.path.join(tmp, "old.zip"),
                     *[os.path.join(src, n) for n in old_names], cwd=tmp)
        if made.returncode != 0:
            sys.exit("making the old archive failed: " + made.stdout[-500:])
        old_size = os.path.getsize(os.path.join(tmp, "old.zip"))
        added = os.path.join(src, "added.bin")
        modes = [
            ("grow", ["add", "-" + args.level, "-j", "-g", "old.zip", added], False),
            ("copy-over", ["add", "-" + args.level, "-j", "old.zip", added], True),
        ]
        print(f"old archive {old_size / 1e6:.0f} MB, {len(old_names)} entries; 64 MB added at level {args.level}; "
              f"load {os.getloadavg()[0]:.1f}")
        failed = False
        for mode, argv, linked in modes:
            def reset():
                for name in os.listdir(work):
                    os.remove(os.path.join(work, name))
                shutil.copyfile(os.path.join(tmp, "old.zip"), os.path.join(work, "old.zip"))
                if linked:
                    os.link(os.path.join(work, "old.zip"), os.path.join(work, "link.zip"))

            reset()
            start = time.monotonic()
            whole = quiet(KESTRIX, *argv, cwd=work)
            length = time.monotonic() - start
            if whole.returncode != 0 or outcome(work, old_names, new_names) != "new":
                sys.exit(f"{mode}: the uninterrupted run failed: {whole.stdout[-500:]}")
            seen = {"old": 0, "new": 0, "bad": 0}
            for trial in range(args.trials):
                reset()
                delay = rng.uniform(0, length)
                p = subprocess.Popen([KESTRIX, *argv], cwd=work, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
                time.sleep(delay)
                p.send_signal(signal.SIGKILL)
                p.wait()
                result = outcome(work, old_names, new_names)
                if linked and os.stat(os.path.join(work, "old.zip")).st_nlink != 2:
                    result = "bad: the hard link was lost"
                seen[result if result in ("old", "new") else "bad"] += 1
                if result.startswith("bad"):
                    failed = True
                    print(f"  {mode} trial {trial}, killed after {delay:.3f} s: {result}")
            print(f"{mode:9}  run {length:6.2f} s  {args.trials} kills: "
                  f"{seen['old']} old, {seen['new']} new, {seen['bad']} bad")
        sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
