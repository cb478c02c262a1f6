#!/usr/bin/env python3
"""Random cases for the loong routines, computed with Python's integers.

Usage: loong_cases.py SEED COUNT
Prints one case per line: an operation name, its word counts and operands,
and the expected result, numbers in hexadecimal."""
import random
import sys


def jacobi(a, m):
    if a == 0:
        return 0
    a %= m
    t = 1
    while a:
        while a % 2 == 0:
            a //= 2
            if m % 8 in (3, 5):
                t = -t
        a, m = m, a
        if a % 4 == 3 and m % 4 == 3:
            t = -t
        a %= m
    return t if m == 1 else 0


def normalised(rng, words, odd=False):
    x = rng.getrandbits(32 * words) | (1 << (32 * words - 1))
    return x | 1 if odd else x


def sparse(rng, bits):
    # Numbers with long runs of zero and one bits find carry and estimate faults.
    x = 0
    while x.bit_length() < bits:
        x = (x << rng.randint(1, 70)) | rng.choice([0, 1, (1 << rng.randint(1, 70)) - 1])
    return x & ((1 << bits) - 1)


def operand(rng, bits):
    return sparse(rng, bits) if rng.random() < 0.3 else rng.getrandbits(bits)


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    out = []
    h = lambda v: format(v, "x")
    for i in range(count):
        kind = i % 8
        if kind == 0:  # 1024-bit exponentiation, 1024-bit exponent, odd or even modulus
            n = rng.choice([32, 32, 16, 17, 3, 1])
            m = normalised(rng, n, odd=rng.random() < 0.85)
            x = operand(rng, 32 * n)
            ne = rng.choice([n, 1, 2])
            e = operand(rng, 32 * ne)
            out.append(f"expmod {n} {ne} {h(m)} {h(x)} {h(e)} {h(pow(x, e, m) if e else 1)}")
        elif kind == 1:
            n = rng.choice([32, 16, 5, 1])
            m = normalised(rng, n)
            a, b = operand(rng, 32 * n), operand(rng, 32 * n)
            out.append(f"mulmod {n} {h(m)} {h(a)} {h(b)} {h(a * b % m)}")
        elif kind == 2:  # general remainder, any divisor and dividend sizes
            nd = rng.randint(1, 34)
            nr = rng.randint(1, 66)
            d = operand(rng, rng.randint(1, 32 * nd)) or 1
            r = operand(rng, rng.randint(1, 32 * nr))
            out.append(f"mod {nd} {nr} {h(d)} {h(r)} {h(r % d)}")
        elif kind == 3:
            n = rng.choice([32, 16, 4, 1])
            m = rng.getrandbits(32 * n) | 1
            a = operand(rng, 32 * n)
            if rng.random() < 0.1:
                a = m * rng.randint(0, 3) % (1 << (32 * n))
            out.append(f"jacobi {n} {h(a)} {h(m)} {jacobi(a, m)}")
        elif kind == 4:
            n = rng.choice([32, 16, 17, 2])
            m = normalised(rng, n, odd=rng.random() < 0.7)
            a = operand(rng, 32 * n) % m
            try:
                inv = pow(a, -1, m)
                out.append(f"invmod {n} {h(a)} {h(m)} {h(inv)}")
            except ValueError:
                out.append(f"invmod {n} {h(a)} {h(m)} none")
        elif kind == 5:
            n = rng.choice([16, 17, 3])
            x, y = operand(rng, 32 * n - 1), operand(rng, 32 * n - 1)
            if rng.random() < 0.3:
                f = rng.getrandbits(40) | 1
                x, y = x * f % (1 << (32 * n - 1)), y * f % (1 << (32 * n - 1))
            out.append(f"gcd {n} {h(x or 1)} {h(y or 1)}")
        elif kind == 6:
            n = rng.choice([32, 16, 7, 1])
            a, b = operand(rng, 32 * n), operand(rng, 32 * n)
            out.append(f"mul {n} {h(a)} {h(b)} {h(a * b)}")
        else:
            n = rng.choice([32, 16, 2])
            m = normalised(rng, n)
            a, b = operand(rng, 32 * n) % m, operand(rng, 32 * n) % m
            out.append(f"addsubmod {n} {h(m)} {h(a)} {h(b)} {h((a + b) % m)} {h((a - b) % m)}")
    print("\n".join(out))


main()
