#!/usr/bin/env python3
"""Entries larger than 4 GiB, both ways, from sparse files of zeros.

Reading: a 4.5 GiB entry made by 7-Zip (ZIP64): `kestrix list` must show
its true size, `kestrix test` must pass it and `kestrix extract` must
write every byte (checked by size and by samples around 4 GiB).
Writing: `kestrix add` of a 5 GiB file must make a ZIP64 entry that
Python's zipfile, 7-Zip and bsdtar read with its true size and CRC, and
that `kestrix test` passes.

Too slow for the test suite (7-Zip alone takes a minute to compress the
zeros), so it lives here; it reports the time of each command.
"""
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KESTRIX = os.environ.get("KESTRIX", os.path.join(ROOT, "build", "release", "bin", "kestrix"))
SIZE = 4608 * 1024 * 1024  # 4.5 GiB


def run(*argv):
    start = time.monotonic()
    r = subprocess.run(argv, capture_output=True, text=True)
    return r, time.monotonic() - start


def main():
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "zeros.bin")
        with open(src, "wb") as f:
            f.truncate(SIZE)
        archive = os.path.join(tmp, "big.zip")
        r, t = run("7zz", "a", "-tzip", "-mx=1", archive, src)
        if r.returncode != 0:
            sys.exit("7zz failed: " + r.stdout + r.stderr)
        os.remove(src)
        print(f"7zz a -tzip (4.5 GiB of zeros)  {t:7.2f} s  archive {os.path.getsize(archive)} bytes")

        r, t = run(KESTRIX, "list", archive)
        ok = r.returncode == 0 and str(SIZE) in r.stdout
        print(f"kestrix list                    {t:7.2f} s  {'size ' + str(SIZE) if ok else 'FAILED: ' + r.stdout}")
        r, t = run(KESTRIX, "test", archive)
        print(f"kestrix test                    {t:7.2f} s  {'OK' if r.returncode == 0 else 'FAILED: ' + r.stdout[-300:]}")
        out = os.path.join(tmp, "out")
        r, t = run(KESTRIX, "extract", archive, "-d", out)
        path = os.path.join(out, "zeros.bin")
        good = r.returncode == 0 and os.path.getsize(path) == SIZE
        if good:
            with open(path, "rb") as f:
                for at in (0, 2**32 - 1, 2**32, SIZE - 4096):
                    f.seek(at)
                    block = f.read(4096)
                    good = good and len(block) == min(4096, SIZE - at) and block.count(0) == len(block)
        print(f"kestrix extract                 {t:7.2f} s  {'all bytes' if good else 'FAILED: ' + r.stdout[-300:]}")
        if not good or not ok:
            sys.exit(1)
        os.remove(path)

        big = os.path.join(tmp, "five.bin")
        with open(big, "wb") as f:
            f.truncate(5 * 1024 * 1024 * 1024)
        ours = os.path.join(tmp, "ours.zip")
        r, t = run(KESTRIX, "add", "-1", ours, big)
        print(f"kestrix add -1 (5 GiB of zeros) {t:7.2f} s  {'archive ' + str(os.path.getsize(ours)) + ' bytes' if r.returncode == 0 else 'FAILED: ' + r.stdout[-300:]}")
        checks = [
            ("python zipfile", [sys.executable, "-c",
                                "import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1]); i = z.infolist()[0]\n"
                                "assert i.file_size == 5 << 30, i.file_size\n"
                                "assert z.testzip() is None\n", ours]),
            ("7zz t", ["7zz", "t", ours]),
            ("bsdtar -xOf", ["sh", "-c", f"bsdtar -xOf {ours} | wc -c | grep -qx {5 << 30}"]),
            ("kestrix test", [KESTRIX, "test", ours]),
        ]
        failed = r.returncode != 0
        for title, argv in checks:
            r, t = run(*argv)
            failed |= r.returncode != 0
            print(f"{title:31} {t:7.2f} s  {'OK' if r.returncode == 0 else 'FAILED: ' + (r.stdout + r.stderr)[-300:]}")
        if failed:
            sys.exit(1)


if __name__ == "__main__":
    main()
