#!/usr/bin/env bash
# Smart Search's walk against `find ROOT -xdev ( -iname '*.zip' -o -iname '*.kxe' )`
# on a generated tree of 1,000,000 files (made once and kept in
# $KX_SEARCH_TREE, default /tmp/kx-search-tree), warm cache, side by side in
# one hyperfine run; first both outputs are compared, path for path.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${KX_BENCH_BIN:-build/release/bin}/smart_search_walk"
tree="${KX_SEARCH_TREE:-/tmp/kx-search-tree}"
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
# 1,000,000 files in 100 x 100 folders two levels down (plus 10,000 deeper
# ones), one in 500 an archive, names of mixed case.
exts = ['.txt', '.c', '.h', '.png', '.html', '.bin', '.o', '.json']
n = 0
for a in range(100):
    for b in range(100):
        d = os.path.join(root, 'a%02d' % a, 'b%02d' % b)
        os.makedirs(os.path.join(d, 'deep'), exist_ok=True)
        for i in range(100):
            n += 1
            if n % 500 == 0:
                name = 'pack%07d%s' % (n, ('.zip', '.ZIP', '.kxe')[n % 3])
            else:
                name = 'file%07d%s' % (n, exts[n % len(exts)])
            sub = d if i < 90 else os.path.join(d, 'deep')
            open(os.path.join(sub, name), 'w').close()
print(n, 'files')
PY
  touch "$tree/.complete"
fi
# Same findings, and the cache warmed by both.
diff <(find "$tree" -xdev \( -iname '*.zip' -o -iname '*.kxe' \) | sort) <("$program" "$tree" 2>/dev/null | sort) \
  && echo "same $(find "$tree" -xdev \( -iname '*.zip' -o -iname '*.kxe' \) | wc -l) archives found by both"
hyperfine --warmup 2 --runs 10 \
  -n find "find '$tree' -xdev \\( -iname '*.zip' -o -iname '*.kxe' \\)" \
  -n "smart search (1 thread)" "'$program' --threads=1 '$tree'" \
  -n "smart search (cores)" "'$program' '$tree'"
