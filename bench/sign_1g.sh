#!/usr/bin/env bash
# Whole-process signing and verifying of a 1 GB file beside md5sum of the
# same file: `kestrix sign` (which writes a signed copy) and `kestrix verify`
# with a key from `kestrix keygen`, all settings in a throw-away folder;
# page cache warm, runs interleaved, best of three each.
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
def timed(argv):
    t = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t
# Interleaved (md5sum, sign, verify, md5sum, ...), best of three each. The
# signing run is the command's own path: `kestrix sign` writes a signed copy
# beside the target and renames it over the target.
runs = {"md5": [], "sign": [], "verify": []}
for _ in range(3):
    runs["md5"].append(timed(["md5sum", plain]))
    runs["sign"].append(timed([kestrix, "sign", plain, "-o", signed]))
    runs["verify"].append(timed([kestrix, "verify", signed]))
md5, sign, verify = (min(runs[k]) for k in ("md5", "sign", "verify"))
print(f"md5sum 1 GB {md5:.3f} s")
print(f"kestrix sign 1 GB {sign:.3f} s   ratio sign/md5sum time {sign / md5:.2f}x (goal: at most 1.20)")
print(f"kestrix verify 1 GB {verify:.3f} s   ratio verify/md5sum time {verify / md5:.2f}x (goal: at most 1.20)")
PY
