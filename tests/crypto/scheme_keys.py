#!/usr/bin/env python3
"""Test signing keys: primes p = 3 (mod 8) and q = 7 (mod 8) of 512 bits
with the top two bits set, found with Python's integers, and the CRT
coefficients c_p = q*(q^-1 mod p) mod n, c_q = p*(p^-1 mod q) mod n.

Usage: scheme_keys.py SEED COUNT -> one line per key: p q c_p c_q n (hex)."""
import random
import sys

SMALL = [x for x in range(3, 2000, 2) if all(x % d for d in range(3, int(x ** 0.5) + 1, 2))]


def probable_prime(n, rng):
    if any(n % s == 0 for s in SMALL):
        return False
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for _ in range(20):
        x = pow(rng.randrange(2, n - 1), d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def prime(rng, residue):
    while True:
        c = rng.getrandbits(512) | (3 << 510)
        c = c - c % 8 + residue
        if probable_prime(c, rng):
            return c


def main():
    rng = random.Random(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        p, q = prime(rng, 3), prime(rng, 7)
        n = p * q
        cp = q * pow(q, -1, p) % n
        cq = p * pow(p, -1, q) % n
        print(" ".join(format(v, "x") for v in (p, q, cp, cq, n)))


main()
