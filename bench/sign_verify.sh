#!/usr/bin/env bash
# Whole-process check of a 1 GB signed file: `kestrix verify` beside
# `md5sum` of the same file (page cache warm for both, best of three).
# The file is signed by bench_crypto's SignFile benchmark, which leaves it
# at KX_BENCH_SIGNED_FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin
file="${TMPDIR:-/tmp}/kxbench-signed-1g.bin"
trap 'rm -f "$file"' EXIT
KX_BENCH_SIGNED_FILE="$file" "$bin/bench_crypto" --benchmark_filter='BM_SignFile1G' >/dev/null 2>&1
"$bin/kestrix" verify "$file" | head -1
python3 - "$bin/kestrix" "$file" <<'PY'
import subprocess, sys, time
kestrix, path = sys.argv[1], sys.argv[2]
def best(argv):
    times = []
    for _ in range(3):
        t = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - t)
    return min(times)
ours, theirs = best([kestrix, "verify", path]), best(["md5sum", path])
print(f"kestrix verify 1 GB: {ours:.3f} s   md5sum: {theirs:.3f} s   "
      f"ratio verify/md5sum time {ours / theirs:.2f}x (goal: at most 1.20)")
PY
