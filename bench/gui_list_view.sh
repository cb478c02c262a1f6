#!/usr/bin/env bash
# The main window opening an archive of 100,000 entries (made by Python's
# zipfile) under Xvfb: time to the first paint with rows, to the end of the
# listing, the longest pause in event handling, and a full sort per key.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${KX_BENCH_BIN:-build/release/bin}/gui_list_view"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/many.zip" <<'PY'
import sys, zipfile, random
random.seed(7)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    for i in range(100000):
        date = (1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0)
        ext = ('.txt', '.c', '.h', '.png', '.html', '.bin', '')[i % 7]
        info = zipfile.ZipInfo('dir%03d/sub%02d/file%06d%s' % (i % 500, i % 37, random.randrange(10**6), ext), date)
        z.writestr(info, b'x' * (i % 97))
PY
KESTRIX_REGISTRY_DIR="$work/registry" xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$work/many.zip"
