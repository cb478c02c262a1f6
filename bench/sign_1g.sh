#!/usr/bin/env bash
# Whole-process signing and verifying of a 1 GB file beside md5sum of the
# same file: `kestrix sign` (which writes a signed copy) and `kestrix verify`
# with a key from `kestrix keygen`, all settings in a throw-away folder;
# page cache warm, best of three runs each.
set -euo pipefail
cd "$(dirname "$0")/.."
kestrix="$PWD/build/release/bin/kestrix"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export KESTRIX_REGISTRY_DIR="$work/registry" XDG_DATA_HOME="$work/data" KESTRIX_PASSPHRASE="bench pass phrase"
"$kestrix" keygen --name Bench >/dev/null
python3 - "$work/big.bin" <<'PY'
import random, sys
block = random.Random(1).randbytes(1 << 20)
with open(sys.argv[1], "wb") as f:
    for _ in range(1024):
        f.write(block)
PY
python3 - "$kestrix" "$work/big.bin" "$work/signed.bin" <<'PY'
import subprocess, sys, time
kestrix, plain, signed = sys.argv[1:4]
def best(argv):
    times = []
    for _ in range(3):
        t = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - t)
    return min(times)
md5 = best(["md5sum", plain])
sign = best([kestrix, "sign", plain, "-o", signed])
verify = best([kestrix, "verify", signed])
print(f"md5sum 1 GB {md5:.3f} s")
print(f"kestrix sign 1 GB {sign:.3f} s   ratio sign/md5sum time {sign / md5:.2f}x (goal: at most 1.20)")
print(f"kestrix verify 1 GB {verify:.3f} s   ratio verify/md5sum time {verify / md5:.2f}x (goal: at most 1.20)")
PY
