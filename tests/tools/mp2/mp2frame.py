#!/usr/bin/env python3
"""Writes MPEG-1 layer II frames bit by bit, for fixtures that an encoder
cannot make: single sub-band impulses, cut-off frames, odd headers.

A frame is described by its header fields and, per granule, per sub-band and
channel, three sample codes. Allocation codes index the layer II allocation
tables; scale factors are 6-bit indexes."""

import struct
import sys

BITRATES = [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384]
RATES = [44100, 48000, 32000]

# Bits of the allocation field per sub-band, per table (a, b, c, d).
NBAL = {
    'a': [4] * 3 + [4] * 8 + [3] * 12 + [2] * 4,
    'b': [4] * 3 + [4] * 8 + [3] * 12 + [2] * 7,
    'c': [4] * 2 + [3] * 6,
    'd': [4] * 2 + [3] * 10,
}

# Table letter by (mono, rate index), indexed by the bitrate index; "x" marks
# the combinations layer II forbids.
TABLE = {
    (False, 0): 'axxxcxcaaabbbbbx', (True, 0): 'accaaabbbbbxxxxx',
    (False, 1): 'axxxcxcaaaaaaaax', (True, 1): 'accaaaaaaaaxxxxx',
    (False, 2): 'axxxdxdaaabbbbbx', (True, 2): 'addaaabbbbbxxxxx',
}


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def to_bytes(self, length=None):
        bits = list(self.bits)
        if length is not None:
            bits += [0] * (length * 8 - len(bits))
        while len(bits) % 8:
            bits.append(0)
        return bytes(int(''.join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def frame(rate_index=1, bitrate_index=10, mode=3, mode_ext=0, protect=False, padding=0,
          alloc=None, scf=None, samples=None, pad_to_length=True, table=None):
    """alloc[ch][sb] allocation code; scf[ch][sb] one scale factor index used
    for all three parts (selection 2); samples(gr, sb, ch) -> three codes or
    a single grouped code word (as an int)."""
    mono = mode == 3
    nch = 1 if mono else 2
    letter = table or TABLE[(mono, rate_index)][bitrate_index]
    nbal = NBAL[letter]
    sblimit = len(nbal)
    bound = sblimit
    if mode == 1:
        bound = min(sblimit, [4, 8, 12, 16][mode_ext])
    alloc = alloc or [[0] * 32 for _ in range(nch)]
    scf = scf or [[0] * 32 for _ in range(nch)]
    w = BitWriter()
    w.put(0xFFF, 12)
    w.put(1, 1)          # MPEG-1
    w.put(2, 2)          # layer II
    w.put(0 if protect else 1, 1)
    w.put(bitrate_index, 4)
    w.put(rate_index, 2)
    w.put(padding, 1)
    w.put(0, 1)
    w.put(mode, 2)
    w.put(mode_ext, 2)
    w.put(0, 2)
    w.put(0, 2)
    if protect:
        w.put(0, 16)
    for sb in range(sblimit):
        for ch in range(nch if sb < bound else 1):
            w.put(alloc[ch][sb], nbal[sb])
    if bound < sblimit:
        for sb in range(bound, sblimit):
            for ch in range(1, nch):
                alloc[ch][sb] = alloc[0][sb]
    for sb in range(sblimit):
        for ch in range(nch):
            if alloc[ch][sb]:
                w.put(2, 2)
    for sb in range(sblimit):
        for ch in range(nch):
            if alloc[ch][sb]:
                w.put(scf[ch][sb], 6)
    for gr in range(12):
        for sb in range(sblimit):
            for ch in range(nch if sb < bound else 1):
                if alloc[ch][sb]:
                    for code, width in samples(gr, sb, ch):
                        w.put(code, width)
    length = None
    if pad_to_length and bitrate_index:
        length = 144 * BITRATES[bitrate_index] * 1000 // RATES[rate_index] + padding
    return w.to_bytes(length)


if __name__ == '__main__':
    sys.exit('import this module')
