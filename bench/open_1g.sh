#!/usr/bin/env bash
# Opening a 1 GB signed file as the window does (the check of the trailer
# and the original written out, as VerifyOnOpen writes "orig.tmp") beside
# md5sum reading the same file, and how fast an abort ends the check: the
# command gets SIGINT a second into the check (Ctrl+C and the window's Abort
# set the same flag, which the digest reads every 2000 bytes). Page cache
# warm, best of three runs.
set -euo pipefail
cd "$(dirname "$0")/.."
kestrix="$PWD/build/release/bin/kestrix"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export KESTRIX_REGISTRY_DIR="$work/registry" XDG_DATA_HOME="$work/data" KESTRIX_PASSPHRASE="bench pass phrase"
"$kestrix" keygen --name Bench >/dev/null
python3 - "$work/big.bin" <<'PY'
import random, sys
block = random.Random(2).randbytes(1 << 20)
with open(sys.argv[1], "wb") as f:
    for _ in range(1024):
        f.write(block)
PY
"$kestrix" sign "$work/big.bin" -o "$work/signed.bin" >/dev/null
python3 - "$kestrix" "$work" <<'PY'
import os, signal, subprocess, sys, time
kestrix, work = sys.argv[1:3]
signed, orig = f"{work}/signed.bin", f"{work}/orig.tmp"
def best(argv):
    times = []
    for _ in range(3):
        t = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - t)
    return min(times)
md5 = best(["md5sum", signed])
opened = best([kestrix, "verify", signed, "--original", orig])
print(f"md5sum 1 GB {md5:.3f} s ({1024 / md5:.0f} MB/s)")
print(f"open (verify + original) 1 GB {opened:.3f} s ({1024 / opened:.0f} MB/s)   "
      f"speed ratio open/md5sum {md5 / opened:.2f} (goal: at least 0.80)")
worst = 0.0
for _ in range(3):
    p = subprocess.Popen([kestrix, "verify", signed, "--original", orig], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    t = time.perf_counter()
    p.send_signal(signal.SIGINT)
    p.wait()
    worst = max(worst, time.perf_counter() - t)
print(f"abort after 1 s: ended within {worst * 1000:.0f} ms (goal: at most 500 ms)")
PY
