#!/usr/bin/env python3
"""The TGP coprocessor's mathematical table ROM ("copro_tgp_tables"), made
from the board's lookup rules: 65,536 little-endian 32-bit words, 0x40000
bytes. Each word is chosen so that the lookup which reads it returns the
maths library's value at that word's sample point.

  words 0x0000-0x3FFF  sine, quarter wave: word i = sin(2 pi i / 65536) as a
                       float; the board mirrors the index and flips the sign
                       for the other quarters (cosine is sine plus 90 degrees)
  words 0x4000-0x7FFF  arctangent of r = i / 16384 (the smaller magnitude
                       over the larger): t = atan(r) in 1/65536 turns,
                       rounded, in the low half and -t in the high half; the
                       board picks the half and the quadrant from the signs
  words 0x8000-0xBFFF  reciprocal, one pair per 13-bit mantissa prefix m:
                       sample a = 1.m (exponent 0), odd word 2/a, even word
                       1/a; the board puts the operand's exponent back
  words 0xC000-0xFFFF  inverse root, one pair per exponent parity and 12-bit
                       mantissa prefix: sample x = 1.m (odd exponent) or
                       2 x 1.m (even exponent), odd word 1.5/sqrt(x), even
                       word 1/sqrt(x), each with the exponent the board's
                       rule expects for that parity

Choice for the words the self-test never reads: the self-test reads only
the odd reciprocal and root words (2/x and 1.5/sqrt(x)); the even ones hold
1/x and 1/sqrt(x), the plain reciprocal and inverse root, which scale with
the operand's exponent exactly as the board's rule scales the odd ones.

Usage: tgp_tables.py OUT_FILE
"""
import math
import struct
import sys

WORDS = 0x10000
SIZE = WORDS * 4


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def bits_f32(bits):
    return struct.unpack("<f", struct.pack("<I", bits & 0xFFFFFFFF))[0]


def sine_word(i):
    return f32_bits(math.sin(2.0 * math.pi * i / 65536.0))


def arctangent_word(i):
    t = round(math.atan(i / 16384.0) / (2.0 * math.pi) * 65536.0) & 0xFFFF
    return ((-t) & 0xFFFF) << 16 | t


def reciprocal_word(low):
    # Index bits 1-13 are the operand's top 13 mantissa bits, bit 0 the port.
    mantissa, odd = (low >> 1) & 0x1FFF, low & 1
    a = bits_f32((127 << 23) | (mantissa << 10))
    target = f32_bits((2.0 if odd else 1.0) / a)
    # Exponent 127 makes the board's exponent correction zero.
    return target & 0x7FFFFFFF


def root_word(low):
    # The index is (exponent LSB, top 12 mantissa bits, port) with the
    # exponent bit inverted.
    k, odd = ((low ^ 0x2000) >> 1) & 0x1FFF, low & 1
    parity, mantissa = k >> 12, k & 0xFFF
    exponent = 127 if parity else 128
    x = bits_f32((exponent << 23) | (mantissa << 11))
    target = f32_bits((1.5 if odd else 1.0) / math.sqrt(x))
    # The board adds 0x3F - exponent / 2 to the word's exponent.
    shift = 0x3F - (exponent >> 1)
    word_exponent = (((target >> 23) & 0xFF) - shift) & 0xFF
    return (target & 0x807FFFFF) | word_exponent << 23


def tables():
    words = []
    for i in range(0x4000):
        words.append(sine_word(i))
    for i in range(0x4000):
        words.append(arctangent_word(i))
    for low in range(0x4000):
        words.append(reciprocal_word(low))
    for low in range(0x4000):
        words.append(root_word(low))
    assert len(words) == WORDS
    return struct.pack("<%dI" % WORDS, *words)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    data = tables()
    with open(argv[1], "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
