#!/usr/bin/env bash
# Encrypting and decrypting 100 MB: `kestrix encrypt --password` and
# `kestrix decrypt` beside `openssl enc -des-ede3-cbc` on the same file in
# the same run (whole processes, best of three), with the ratio ours/theirs.
set -euo pipefail
cd "$(dirname "$0")/.."
kestrix="$PWD/build/release/bin/kestrix"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export KESTRIX_REGISTRY_DIR="$work/registry" XDG_DATA_HOME="$work/data" KESTRIX_PASSPHRASE="benchmark password"
head -c $((100 * 1024 * 1024)) /dev/urandom >"$work/plain"
key=$(python3 -c "import hashlib; p=b'benchmark password'; h=hashlib.md5(p).digest(); print((h+hashlib.md5(h+p+p).digest()[:8]).hex())")

best() {  # best of three wall-clock seconds of "$@"
  local best=""
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
    best=$(python3 -c "t=$t1-$t0; b='$best'; print(t if not b or t < float(b) else b)")
  done
  echo "$best"
}

ours_enc=$(best "$kestrix" encrypt "$work/plain" -o "$work/ours.kxe" --password)
ours_dec=$(best "$kestrix" decrypt "$work/ours.kxe" -o "$work/ours.out")
cmp "$work/plain" "$work/ours.out"
theirs_enc=$(best openssl enc -des-ede3-cbc -K "$key" -iv 0000000000000000 -nopad -in "$work/plain" -out "$work/theirs.bin")
theirs_dec=$(best openssl enc -d -des-ede3-cbc -K "$key" -iv 0000000000000000 -nopad -in "$work/theirs.bin" -out "$work/theirs.out")
python3 - "$ours_enc" "$theirs_enc" "$ours_dec" "$theirs_dec" <<'PY'
import sys
oe, te, od, td = map(float, sys.argv[1:])
print(f"encrypt 100 MB: kestrix {oe:.2f} s, openssl {te:.2f} s, ratio {oe/te:.2f} (target <= 1.5)")
print(f"decrypt 100 MB: kestrix {od:.2f} s, openssl {td:.2f} s, ratio {od/td:.2f} (target <= 1.5)")
PY
