#!/usr/bin/env python3
"""An independent Merkle tree log, written from RFC 9162 section 2.1, to check
the server's roots and proofs and the client's verification against.

Usage: rfc9162.py N  -- leaves are b"leaf-0" .. b"leaf-N-1"; prints
  root SIZE HEX
  inclusion INDEX SIZE HEX,HEX,...
  consistency SIZE1 SIZE2 HEX,HEX,...
for every size 1..N, index < size and 0 < size1 < size2 <= N."""
import hashlib
import sys


def leaf_hash(d):
    return hashlib.sha256(b"\x00" + d).digest()


def node_hash(a, b):
    return hashlib.sha256(b"\x01" + a + b).digest()


def split(n):
    k = 1
    while k * 2 < n:
        k *= 2
    return k


def mth(d):
    if not d:
        return hashlib.sha256(b"").digest()
    if len(d) == 1:
        return leaf_hash(d[0])
    k = split(len(d))
    return node_hash(mth(d[:k]), mth(d[k:]))


def path(m, d):
    if len(d) <= 1:
        return []
    k = split(len(d))
    if m < k:
        return path(m, d[:k]) + [mth(d[k:])]
    return path(m - k, d[k:]) + [mth(d[:k])]


def subproof(m, d, b):
    n = len(d)
    if m == n:
        return [] if b else [mth(d)]
    k = split(n)
    if m <= k:
        return subproof(m, d[:k], b) + [mth(d[k:])]
    return subproof(m - k, d[k:], False) + [mth(d[:k])]


def main():
    n = int(sys.argv[1])
    leaves = [b"leaf-%d" % i for i in range(n)]
    out = []
    for size in range(1, n + 1):
        d = leaves[:size]
        out.append("root %d %s" % (size, mth(d).hex()))
        for i in range(size):
            out.append("inclusion %d %d %s" % (i, size, ",".join(h.hex() for h in path(i, d))))
        for m in range(1, size):
            out.append("consistency %d %d %s" % (m, size, ",".join(h.hex() for h in subproof(m, d, True))))
    print("\n".join(out))


main()
