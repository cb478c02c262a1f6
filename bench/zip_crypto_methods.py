#!/usr/bin/env python3
"""Speed of encrypted and library-decoded ZIP entries, whole processes on
one core (taskset), interleaved, best of five:

1. Extracting an AES-256 archive (made by 7-Zip, Deflate at -mx=1):
   `kestrix extract` with the password against `7zz x -p -mmt=1`.
2. Testing one-entry archives of BZip2, XZ and Zstandard data made by the
   libraries' own programs: `kestrix test` against `bzip2 -dc`, `xz -dc`,
   `zstd -dc` to /dev/null on the same stream.
3. `kestrix add -T 1 -e` against plain `kestrix add -T 1` of the same files.

KX_BENCH_MB sets the size of the AES archive's data (default 1024); the
other inputs are a quarter of it. Uses the release build.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KESTRIX = os.path.join(ROOT, "build", "release", "bin", "kestrix")
MB = 1 << 20
CORE = ["taskset", "-c", "2"]
ENV = dict(os.environ, KESTRIX_ZIP_PASSWORD="secret")


def run(argv, cwd=None, stdout=subprocess.DEVNULL):
    subprocess.run(CORE + argv, cwd=cwd, check=True, stdout=stdout, stderr=subprocess.DEVNULL, env=ENV)


def interleaved(pairs, prepare=lambda: None, rounds=5):
    """pairs: {label: (argv, cwd, shell)}; returns best seconds per label."""
    best = {}
    for _ in range(rounds):
        for label, (argv, cwd) in pairs.items():
            prepare()
            t0 = time.perf_counter()
            if isinstance(argv, str):
                subprocess.run(CORE + ["sh", "-c", argv], cwd=cwd, check=True, env=ENV)
            else:
                run(argv, cwd)
            best[label] = min(best.get(label, 1e9), time.perf_counter() - t0)
    return best


def text_data(size):
    """Compressible text of `size` bytes: numbered lines with varied words."""
    words = [b"archive", b"entry", b"window", b"folder", b"signature", b"password", b"stream", b"block"]
    lines, n, i = [], 0, 0
    while n < size:
        line = b"%08d %s %s %d\n" % (i, words[i % 8], words[(i * 7) % 8], (i * 2654435761) % 100000)
        lines.append(line)
        n += len(line)
        i += 1
    return b"".join(lines)[:size]


def hand_zip(path, method, packed, data):
    n = b"data.bin"
    crc = zlib.crc32(data)
    head = struct.pack("<HHHHHIIIHH", 20, 0, method, 0, 0x21, crc, len(packed), len(data), len(n), 0)
    central = b"PK\x01\x02" + struct.pack("<H", 63) + head + struct.pack("<HHHII", 0, 0, 0, 0, 0) + n
    with open(path, "wb") as f:
        f.write(b"PK\x03\x04" + head + n)
        f.write(packed)
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), 30 + len(n) + len(packed), 0)
        f.write(central + end)


def main():
    total = int(os.environ.get("KX_BENCH_MB", "1024")) * MB
    work = tempfile.mkdtemp(prefix="kxbench-")
    try:
        print("load average:", " ".join("%.2f" % x for x in os.getloadavg()))
        src = os.path.join(work, "src")
        os.makedirs(src)
        chunk = text_data(64 * MB)
        for i in range(max(1, total // (64 * MB))):
            with open(os.path.join(src, "part%02d.txt" % i), "wb") as f:
                f.write(chunk[i:] + chunk[:i])
        aes = os.path.join(work, "aes.zip")
        subprocess.run(["7zz", "a", "-tzip", "-mem=AES256", "-psecret", "-mx=1", aes, "."], cwd=src, check=True,
                       stdout=subprocess.DEVNULL)
        out = os.path.join(work, "out")
        clean = lambda: (shutil.rmtree(out, ignore_errors=True), os.makedirs(out))
        t = interleaved({"kestrix": ([KESTRIX, "extract", "-o", aes, "-d", out], None),
                         "7zz": (["7zz", "x", "-y", "-mmt=1", "-psecret", "-o" + out, aes], None)}, clean)
        print("AES-256 extract of %d MB: kestrix %.2f s, 7zz %.2f s, speed ratio %.2f (target >= 0.9)"
              % (total // MB, t["kestrix"], t["7zz"], t["7zz"] / t["kestrix"]))

        data = chunk[: max(MB, total // 4)] if total // 4 <= len(chunk) else (chunk * (total // 4 // len(chunk) + 1))[: total // 4]
        raw = os.path.join(work, "data.bin")
        with open(raw, "wb") as f:
            f.write(data)
        for tool, method, level in (("bzip2", 12, "-9"), ("xz", 95, "-6"), ("zstd", 93, "-3")):
            stream = os.path.join(work, "data." + tool)
            with open(stream, "wb") as f:
                subprocess.run([tool, "-c", level, raw], stdout=f, check=True, stderr=subprocess.DEVNULL)
            packed = open(stream, "rb").read()
            archive = os.path.join(work, tool + ".zip")
            hand_zip(archive, method, packed, data)
            t = interleaved({"kestrix": ([KESTRIX, "test", archive], None),
                             tool: ("%s -dc '%s' > /dev/null" % (tool, stream), None)})
            print("%s test of %d MB: kestrix %.2f s, %s -dc %.2f s, kestrix/tool time %.3f (target <= 1.05)"
                  % (tool, len(data) // MB, t["kestrix"], tool, t[tool], t["kestrix"] / t[tool]))

        plain = os.path.join(work, "plain.zip")
        locked = os.path.join(work, "locked.zip")
        rm = lambda: [os.remove(p) for p in (plain, locked) if os.path.exists(p)]
        t = interleaved({"plain": ([KESTRIX, "add", "-q", "-T", "1", plain, "data.bin"], work),
                         "encrypted": ([KESTRIX, "add", "-q", "-T", "1", "-e", locked, "data.bin"], work)}, rm)
        print("add of %d MB on one thread: plain %.2f s, -e %.2f s, speed ratio %.2f (target >= 0.8)"
              % (len(data) // MB, t["plain"], t["encrypted"], t["plain"] / t["encrypted"]))
        print("load average:", " ".join("%.2f" % x for x in os.getloadavg()))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
