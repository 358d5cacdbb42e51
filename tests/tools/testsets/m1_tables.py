#!/usr/bin/env python3
"""The Model 1 TGP's function tables ("copro_tables"), made from the board's
lookup rules: 65,536 little-endian 32-bit words.

The Model 1 glue reads the same four tables as the Model 2 TGP board, so
the words are tgp_tables.py's; what differs is how each lookup finds and
finishes its word, which this module models:

  sine/cosine  angle x in 1/65536 turns (0x20-0x23 add quarter turns); the
               quarter-wave index is mirrored in odd quarters (0x4000 limited
               to 0x3FFF) and the sign flipped in the second half
  angle        the fourth operand is the ratio min/max in units of 1/16384
               (0x4000 and above read entry 0x3FFF); the sign bits of the
               first three operands (x, y, |x| - |y|) pick the half-word and
               the quadrant, so the result is the angle of (x, y) in turns;
               each entry holds t and -t, whose sum is 0, so the board's
               digit correction never fires on these words
  reciprocal   13 mantissa bits pick a pair (0x28 the even word 1/m, 0x29 the
               odd word 2/m); the exponent is 127 - the operand's + the word's,
               the operand's sign is applied
  rsqrt        12 mantissa bits and the inverted exponent parity pick a pair
               (0x2A 1/sqrt, sign cleared; 0x2B 1.5/sqrt); the exponent is the
               word's + 63 - half the operand's

check() sweeps every lookup over the generated words against the maths
library, with the tolerances of the boot test's coprocessor self-test.

Usage: m1_tables.py OUT_FILE     writes the tables
       m1_tables.py --check      sweeps the lookups and reports
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tgp_tables  # noqa: E402

WORDS = tgp_tables.WORDS
f32_bits = tgp_tables.f32_bits
bits_f32 = tgp_tables.bits_f32

# Worst errors the boot test's self-test allows.
TOLERANCE = {"sine": 0.0002, "cosine": 0.0002, "2/x": 0.001, "1.5/sqrt": 0.001,
             "reciprocal": 0.001, "rsqrt": 0.001, "angle": 0.0003}


def tables():
    return tgp_tables.tables()


def _word(words, i):
    return words[i] if i < len(words) else 0


def sine(words, arg, address):
    x = (arg + (address - 0x20) * 0x4000) & 0xFFFFFFFF
    i = x & 0x3FFF
    if x & 0x4000:
        i = min(0x4000 - i, 0x3FFF)
    v = _word(words, i)
    return v ^ 0x80000000 if x & 0x8000 else v


def angle(words, regs):
    a = regs[3]
    i = 0x3FFF if a & 0xC000 else a & 0xFFFF
    v = _word(words, 0x4000 | i)
    s = ((v >> 16) + (v & 0xFFFF)) & 0xFFFF
    if s & 0x001:
        v -= 0x1 if (v & 0xF) == 0xE else 0x10000
    if s & 0x010:
        v -= 0x10 if (v & 0xF0) == 0xE0 else 0x100000
    if s & 0x100:
        v -= 0x100 if (v & 0xF00) == 0xE00 else 0x1000000
    v &= 0xFFFFFFFF
    e, q, r = (regs[0] >> 31) & 1, (regs[1] >> 31) & 1, (regs[2] >> 31) & 1
    h = v >> 16 if e ^ q ^ r else v
    if r:
        h += 0x4000
    if (e and not r) or (q and r):
        h += 0x8000
    return h & 0xFFFF


def _with_exponent(bits, exponent):
    return (bits & ~0x7F800000 & 0xFFFFFFFF) | ((exponent & 0xFF) << 23)


def reciprocal(words, a, address):
    t = _word(words, 0x8000 | ((a >> 9) & 0x3FFE) | (address & 1))
    r = _with_exponent(t, 127 - ((a >> 23) & 0xFF) + ((t >> 23) & 0xFF))
    return r ^ 0x80000000 if a & 0x80000000 else r


def rsqrt(words, a, address):
    t = _word(words, 0xC000 | ((((a >> 10) & 0x3FFE) | (address & 1)) ^ 0x2000))
    r = _with_exponent(t, ((t >> 23) & 0xFF) + 63 - (((a >> 23) & 0xFF) >> 1))
    return r & 0x7FFFFFFF if address == 0x2A else r


def angle_operands(x, y):
    """The four operands a program writes for the angle of (x, y)."""
    big, small = max(abs(x), abs(y)), min(abs(x), abs(y))
    ratio = int(small / big * 16384) if big > 0 else 0
    return [f32_bits(x), f32_bits(y), f32_bits(abs(x) - abs(y)), ratio]


def check(data=None):
    """Worst error per lookup over a sweep; returns {name: (worst, samples)}."""
    data = data if data is not None else tables()
    words = struct.unpack("<%dI" % (len(data) // 4), data)
    worst = {name: [0.0, 0] for name in TOLERANCE}

    def note(name, err):
        worst[name][0] = max(worst[name][0], err)
        worst[name][1] += 1

    for k in range(0, 65536, 37):
        turn = 2 * math.pi * k / 65536
        note("sine", abs(bits_f32(sine(words, k, 0x20)) - math.sin(turn)))
        note("cosine", abs(bits_f32(sine(words, k, 0x21)) - math.cos(turn)))
    for i in range(1, 2001):
        x = i * 0.0173 + 0.01
        for sign in (1, -1):
            a = f32_bits(sign * x)
            note("2/x", abs(bits_f32(reciprocal(words, a, 0x29)) - 2 * sign / x) / (2 / x))
            note("reciprocal", abs(bits_f32(reciprocal(words, a, 0x28)) - sign / x) * x)
        b = f32_bits(x)
        note("1.5/sqrt", abs(bits_f32(rsqrt(words, b, 0x2B)) - 1.5 / math.sqrt(x)) * math.sqrt(x) / 1.5)
        note("rsqrt", abs(bits_f32(rsqrt(words, b, 0x2A)) - 1 / math.sqrt(x)) * math.sqrt(x))
    for j in range(1024):
        turn = j / 1024
        x, y = math.cos(2 * math.pi * turn), math.sin(2 * math.pi * turn)
        t = angle(words, angle_operands(x, y)) / 65536
        err = abs(t - turn)
        note("angle", abs(err - round(err)))
    return {name: tuple(v) for name, v in worst.items()}


def main(argv):
    if len(argv) == 2 and argv[1] == "--check":
        failed = 0
        for name, (err, samples) in check().items():
            ok = samples > 0 and err <= TOLERANCE[name]
            failed += 0 if ok else 1
            print("%-11s %5d samples, worst %.3g (tolerance %.3g) %s" %
                  (name, samples, err, TOLERANCE[name], "pass" if ok else "FAIL"))
        return 1 if failed else 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "wb") as out:
        out.write(tables())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
