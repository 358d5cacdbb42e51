#!/usr/bin/env python3
"""Model 3 frame files made from small scene descriptions.

Each case is a short sequence of frames (frame_000001.m3f, ... in a folder
of its own, with the folder's vrom.m3v) written in the format of
tests/tools/testsets/m3frame.py, plus case.json with the output options the
frames are meant to be built with:

    {"columns": C, "fill": M, "scale": S}

(widescreen columns a side, side-fill mode 0 none, 1 mirror, 2 plain,
3 stretch; render scale). render_probe --model3 and m3tiles.py take these as
their defaults.

A case sets up what the board would have handed over: tile-generator VRAM
(patterns, name tables, scroll tables, layer masks, palette), its registers
at the end of the frame and at each line, the VRAM writes made during the
frame, texture memory with its written rectangles. Some cases are hostile:
offsets and sizes a broken or malicious game could leave behind.

    m3scene.py --out DIR             every case
    m3scene.py --out DIR --case NAME one case
    m3scene.py --list                the case names

Standard library only.
"""

import argparse
import array
import json
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testsets"))
import m3frame  # noqa: E402

VRAM_BYTES = 0x120000
PALETTE_BYTE = 0x100000
LINES = 384
TEXTURE_TEXELS = 2048 * 2048

# Register words of the tile generator's 64-word block, and the order of the
# seven registers each line records.
REG_LAYOUT = 0x20 // 4
REG_OFFSETS = (0x40 // 4, 0x44 // 4)
REG_SCROLL = 0x60 // 4
LINE_REGS = (REG_LAYOUT, REG_OFFSETS[0], REG_OFFSETS[1], REG_SCROLL, REG_SCROLL + 1, REG_SCROLL + 2, REG_SCROLL + 3)


class Tilegen:
    """Tile-generator VRAM and registers, set up piece by piece."""

    def __init__(self):
        self.vram = bytearray(VRAM_BYTES)
        self.regs = [0] * 64
        self.line_regs = {}  # line -> {register word: value} overriding the end-of-frame value
        self.writes = []  # (line, byte offset, value)

    def put(self, word_index, value):
        struct.pack_into("<I", self.vram, 4 * word_index, value & 0xFFFFFFFF)

    def get(self, word_index):
        return struct.unpack_from("<I", self.vram, 4 * word_index)[0]

    # Patterns: rows of pixel values, top row first, pixel 0 on the left.
    def tile4(self, number, rows):
        """A 4-bit tile (32 bytes) by its tile number."""
        for r, row in enumerate(rows):
            w = 0
            for i, v in enumerate(row):
                w |= (v & 15) << (28 - 4 * i)
            self.put(number * 8 + r, w)

    def tile8(self, number, rows):
        """An 8-bit tile (64 bytes) by its tile number."""
        for r, row in enumerate(rows):
            for half in range(2):
                w = 0
                for i, v in enumerate(row[4 * half:4 * half + 4]):
                    w |= (v & 0xFF) << (24 - 8 * i)
                self.put(number * 16 + r * 2 + half, w)

    def name(self, layer, row, column, left, right):
        """Name-table word: two 16-bit entries covering 16 pixels."""
        self.put(0x3E000 + 0x800 * layer + (row & 63) * 32 + (column & 31), ((left & 0xFFFF) << 16) | (right & 0xFFFF))

    def names(self, layer, fn):
        """Every name word of a layer from fn(row, column) -> (left, right)."""
        for row in range(64):
            for column in range(32):
                self.name(layer, row, column, *fn(row, column))

    def colour(self, index, r, g, b, clear=False):
        """Palette entry from 5-bit channels; `clear` sets the transparent bit."""
        self.put(0x40000 + index, (r & 31) | (g & 31) << 5 | (b & 31) << 10 | (0x8000 if clear else 0))

    def raw_colour(self, index, value):
        self.put(0x40000 + index, value)

    def scroll_table(self, layer, line, value):
        at = 0x3D800 + 0x100 * layer + line // 2
        w = self.get(at)
        w = (w & 0xFFFF0000) | (value & 0xFFFF) if line & 1 else (w & 0xFFFF) | (value & 0xFFFF) << 16
        self.put(at, w)

    def mask(self, line, pair_a, pair_b):
        """Layer masks of a line: bit 15 - x/32 picks the pair's first layer."""
        self.put(0x3DC00 + line, (pair_a & 0xFFFF) << 16 | (pair_b & 0xFFFF))

    def masks(self, pair_a, pair_b):
        for line in range(LINES):
            self.mask(line, pair_a, pair_b)

    def layer(self, index, enabled=True, x=0, y=0, table=False, surface=0, four_bit=True, regs=None):
        """Scroll register and layout bits of a layer (into `regs`, default the frame's)."""
        regs = self.regs if regs is None else regs
        regs[REG_SCROLL + index] = (0x80000000 if enabled else 0) | (y & 0x1FF) << 16 | (0x8000 if table else 0) | (x & 0x3FF)
        layout = regs[REG_LAYOUT] & ~((1 << (8 + index)) | (1 << (12 + index)))
        regs[REG_LAYOUT] = layout | (surface & 1) << (8 + index) | (1 if four_bit else 0) << (12 + index)

    def offsets(self, group, r, g, b, regs=None):
        regs = self.regs if regs is None else regs
        regs[REG_OFFSETS[group]] = (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16

    def at_line(self, line, word, value):
        self.line_regs.setdefault(line, {})[word] = value & 0xFFFFFFFF

    def write(self, line, offset, value):
        self.writes.append((line & 0xFFFFFFFF, offset & 0xFFFFFFFF, value & 0xFFFFFFFF))

    def line_state(self):
        out = []
        for line in range(LINES):
            over = self.line_regs.get(line, {})
            out.append(tuple(over.get(w, self.regs[w]) for w in LINE_REGS))
        return out


def empty_frame(serial):
    return {
        "step": 2, "centre_letterbox": 0, "serial": serial,
        "culling_ram_high": array.array("I"), "culling_ram_low": array.array("I"),
        "polygon_ram": array.array("I"), "vrom_words": 0, "vrom_crc": m3frame.vrom_crc([]),
        "texture_ram": array.array("H"), "texture_updates": [],
        "texture_reload": 0, "status_bit": 1, "no_3d": 0, "mode_words": [0] * 5,
        "tilegen_vram": b"", "tilegen_writes": [], "tilegen_regs": [0] * 64,
        "line_state": [(0,) * 7] * LINES,
    }


def frame_of(serial, tg, vram_bytes=VRAM_BYTES):
    f = empty_frame(serial)
    f["tilegen_vram"] = bytes(tg.vram[:vram_bytes])
    f["tilegen_writes"] = list(tg.writes)
    f["tilegen_regs"] = list(tg.regs)
    f["line_state"] = tg.line_state()
    return f


class Case:
    def __init__(self, frames, columns=0, fill=0, scale=1, vrom=None):
        self.frames, self.columns, self.fill, self.scale = frames, columns, fill, scale
        self.vrom = vrom if vrom is not None else array.array("I")


# ---------------------------------------------------------------------------
# Building blocks
#
# A name entry chooses its pattern and its palette with overlapping bits:
# 4-bit tiles: pattern (e & 0x3FFF) x 2 + bit 15, palette base e & 0x7FF0;
# 8-bit tiles: pattern e & 0x3FFF, palette base e & 0x7F00. A scene picks
# entries and puts a pattern and a palette behind each.


def tile4_of(e):
    return (e & 0x3FFF) * 2 + (e >> 15)


def tile8_of(e):
    return e & 0x3FFF


def rainbow(tg, base, count, clear_every=0, seed=0):
    """`count` palette entries from `base`, each a different colour; every
    `clear_every`-th one transparent."""
    for i in range(count):
        clear = clear_every and i % clear_every == clear_every - 1
        k = i + seed
        tg.colour(base + i, (3 * k + 5) & 31, (7 * k + 11) & 31, (13 * k + 2) & 31, clear)


def shape(kind, x, y, levels):
    """Pixel (x, y) of an 8 x 8 pattern of one of four shapes, 0..levels-1:
    a frame, diagonal stripes, a disc, bars. Shapes make a wrong pixel
    position visible in the pictures."""
    if kind == 0:
        v = levels - 1 if x in (0, 7) or y in (0, 7) else 1 + (x + y) % 4
    elif kind == 1:
        v = 2 + (x + y) // 2 % 4
    elif kind == 2:
        v = 3 + (2 * x - 7) ** 2 + (2 * y - 7) ** 2 // 8 if (2 * x - 7) ** 2 + (2 * y - 7) ** 2 < 40 else 0
    else:
        v = 1 + 3 * (y // 2) + (x > 3)
    return v % levels


def entries4(tg, entries, seed, clear_every=0):
    """A pattern (shape by seed) and a 16-colour palette behind each 4-bit entry."""
    for n, e in enumerate(entries):
        tg.tile4(tile4_of(e), [[shape((n + seed) % 4, x, y, 16) for x in range(8)] for y in range(8)])
        rainbow(tg, e & 0x7FF0, 16, clear_every, seed=7 * n + seed)


def entries8(tg, entries, seed, clear_every=0):
    for n, e in enumerate(entries):
        tg.tile8(tile8_of(e), [[(shape((n + seed) % 4, x, y, 16) * 16 + x * 2 + y) & 0xFF for x in range(8)]
                               for y in range(8)])
        rainbow(tg, e & 0x7F00, 256, clear_every, seed=11 * n + seed)


def fill_layer(tg, layer, entries, seed):
    """Every name word of a layer: a seeded mix of the entries."""
    rng = random.Random(seed)
    tg.names(layer, lambda r, c: (rng.choice(entries), rng.choice(entries)))


def solid_entry4(tg, e, colour):
    """A 4-bit entry whose tile is all value 1, that value coloured `colour` (r, g, b)."""
    tg.tile4(tile4_of(e), [[1] * 8 for _ in range(8)])
    tg.colour((e & 0x7FF0) | 1, *colour)


# Entries of the cases below.
E4 = [0x0123, 0x8123, 0x0456, 0x8789, 0x1ABC, 0x4010, 0xB05A, 0x2C31]
E8 = [0x0A2A, 0x31F3, 0x5A10, 0x2204]


# ---------------------------------------------------------------------------
# Cases: the 512 x 384 surfaces


def case_tile4():
    tg = Tilegen()
    entries4(tg, E4, 1, clear_every=5)
    fill_layer(tg, 0, E4, 2)
    tg.masks(0xFFFF, 0xFFFF)
    tg.layer(0, x=0, y=0, surface=0)
    return Case([frame_of(1, tg)])


def case_tile8():
    tg = Tilegen()
    entries8(tg, E8, 3, clear_every=7)
    fill_layer(tg, 1, E8, 4)
    tg.masks(0x0000, 0xFFFF)  # pair A: the second layer everywhere
    tg.layer(1, x=3, y=9, surface=1, four_bit=False)
    return Case([frame_of(1, tg)])


def case_offsets():
    """Colour offsets far out of range clamp; 0xFFFFFFFF is a value like any other."""
    tg = Tilegen()
    entries4(tg, E4[:4], 5)
    fill_layer(tg, 0, E4[:4], 6)
    fill_layer(tg, 2, E4[:4], 7)
    tg.masks(0xFFFF, 0xFFFF)
    tg.layer(0, surface=0)
    tg.layer(2, surface=1, x=100)
    tg.offsets(0, 0x7F, 0x80, 0x05)  # +254, -256, +10
    tg.regs[REG_OFFSETS[1]] = 0xFFFFFFFF  # -2 each
    return Case([frame_of(1, tg)])


def case_pair_a_over_b():
    """All four layers on surface 0: pair A's opaque pixels cover pair B's."""
    tg = Tilegen()
    entries4(tg, E4, 8, clear_every=2)
    for layer in range(4):
        fill_layer(tg, layer, E4[2 * layer:2 * layer + 2], 10 + layer)
        tg.layer(layer, x=7 * layer, y=3 * layer, surface=0)
    for line in range(LINES):
        tg.mask(line, 0xF0F0 ^ (line & 0xFF), 0x3C3C ^ (line >> 1))
    return Case([frame_of(1, tg)])


def case_mask_switch():
    """Scroll 5, the mask switching from the first to the second layer at x = 32."""
    tg = Tilegen()
    entries4(tg, E4, 12)
    tg.names(0, lambda r, c: (E4[c % 4], E4[4 + r % 4]))
    tg.names(1, lambda r, c: (E4[(c + 1) % 8], E4[(r + 3) % 8]))
    tg.masks(0x8000, 0)
    tg.layer(0, x=5, surface=0)
    tg.layer(1, x=5, surface=0)
    return Case([frame_of(1, tg)])


def case_line_scroll():
    """Per-line x scroll from the table: line 4 the high half of word 2, line 5 the low."""
    tg = Tilegen()
    entries4(tg, E4, 14)
    fill_layer(tg, 0, E4, 15)
    fill_layer(tg, 3, E4, 16)
    tg.masks(0xFFFF, 0x0000)
    for line in range(LINES):
        tg.scroll_table(0, line, (line * 3) & 0x3FF)
        tg.scroll_table(3, line, 0xFFFF - line)
    tg.scroll_table(0, 4, 0x123)
    tg.scroll_table(0, 5, 0x0F7)
    tg.layer(0, table=True, y=2, surface=0)
    tg.layer(3, table=True, y=40, surface=1)
    return Case([frame_of(1, tg)])


def case_palette_write():
    """A colour rewritten at line 200: the lines before show the old one."""
    tg = Tilegen()
    entries4(tg, E4[:3], 17)
    solid_entry4(tg, 0x0200, (5, 20, 5))
    tg.names(0, lambda r, c: (0x0200, E4[c % 3]))
    tg.masks(0xFFFF, 0)
    tg.layer(0, surface=0)
    tg.write(200, PALETTE_BYTE + 4 * 0x201, 0x001F)  # the solid colour turns red
    base = E4[1] & 0x7FF0
    tg.write(250, PALETTE_BYTE + 4 * (base + 3), 0x8000)  # another turns transparent
    tg.write(120, 4 * (0x3E000 + 20 * 32 + 3), (E4[2] << 16) | 0x0200)  # a name word
    return Case([frame_of(1, tg)])


def case_offset_change():
    """Colour offsets of layers 0-1 changed at line 200 and back at 201; those
    of layers 2-3 at line 300."""
    tg = Tilegen()
    entries4(tg, E4[:4], 18)
    fill_layer(tg, 0, E4[:4], 19)
    fill_layer(tg, 2, E4[:4], 20)
    tg.masks(0xFFFF, 0xFFFF)
    tg.layer(0, surface=0)
    tg.layer(2, surface=1)
    tg.offsets(0, 0x10, 0, 0)
    tg.at_line(200, REG_OFFSETS[0], 0x00C020)
    tg.at_line(300, REG_OFFSETS[1], 0x7F7F7F)
    return Case([frame_of(1, tg)])


def case_late_writes():
    """Writes for line 384 and later are never replayed; those past the VRAM never land."""
    tg = Tilegen()
    entries4(tg, E4[:4], 21)
    fill_layer(tg, 0, E4[:4], 22)
    tg.masks(0xFFFF, 0)
    tg.layer(0, surface=0)
    base = E4[0] & 0x7FF0
    tg.write(384, PALETTE_BYTE + 4 * (base + 1), 0x7FFF)
    tg.write(0xFFFFFFFF, PALETTE_BYTE + 4 * (base + 2), 0x7FFF)
    tg.write(10, VRAM_BYTES - 2, 0xFFFFFFFF)
    tg.write(11, VRAM_BYTES, 0xFFFFFFFF)
    tg.write(12, 0xFFFFFFFC, 0xFFFFFFFF)
    tg.write(13, VRAM_BYTES - 4, 0x7C00)  # the last palette entry, blue
    tg.write(30, PALETTE_BYTE + 4 * (base + 3) + 1, 0x03E0)  # an unaligned palette write
    tg.write(3, 4 * 0x3E000 + 7, 0x12345678)  # an unaligned name-table write
    return Case([frame_of(1, tg)])


def case_short_vram():
    """A snapshot of 0x50000 bytes: the rest (palette too) reads as zero, its
    writes are dropped; then an empty snapshot."""
    tg = Tilegen()
    entries4(tg, E4[:4], 23)
    fill_layer(tg, 0, E4[:4], 24)
    tg.masks(0xFFFF, 0)
    tg.layer(0, x=9, surface=0)
    tg.write(5, 4 * 0x3E000, 0)
    tg.write(6, PALETTE_BYTE, 0x7FFF)
    return Case([frame_of(1, tg, vram_bytes=0x50000), frame_of(2, tg, vram_bytes=0)])


def case_random(seed):
    """Seeded random VRAM, registers, line registers and writes; the next
    frame changes a few palette blocks and an offset."""
    rng = random.Random(seed)
    tg = Tilegen()
    tg.vram[:] = rng.randbytes(VRAM_BYTES)
    tg.regs = [rng.getrandbits(32) for _ in range(64)]
    for layer in range(4):
        if rng.random() < 0.8:
            tg.regs[REG_SCROLL + layer] |= 0x80000000
    for _ in range(60):
        tg.at_line(rng.randrange(LINES), rng.choice(LINE_REGS), rng.getrandbits(32))
    for _ in range(40):
        tg.write(rng.randrange(LINES + 20), rng.randrange(VRAM_BYTES + 64) & ~3, rng.getrandbits(32))
    for _ in range(10):
        tg.write(rng.randrange(LINES), PALETTE_BYTE + rng.randrange(0x20000), rng.getrandbits(32))
    second = Tilegen()
    second.vram[:] = tg.vram
    for k in range(0, 0x20000, 0x1000):
        second.vram[PALETTE_BYTE + k] ^= 0x5A
    second.regs = list(tg.regs)
    second.regs[REG_OFFSETS[0]] ^= 0x010203
    second.line_regs = tg.line_regs
    return Case([frame_of(1, tg), frame_of(2, second)])


# ---------------------------------------------------------------------------
# Cases: widescreen sides


def scrolling_scene(tg, x):
    """Layer 0 fully opaque on surface 0 scrolling by x; layer 1, partly
    transparent, on surface 1."""
    entries4(tg, E4[:4], 30)
    entries4(tg, E4[4:], 31, clear_every=4)
    fill_layer(tg, 0, E4[:4], 32)
    fill_layer(tg, 1, E4[4:], 33)
    tg.masks(0xFFFF, 0)
    tg.layer(0, x=x, y=x // 3, surface=0)
    tg.layer(1, x=2 * x, surface=1)


def case_side_scroll():
    """The scroll changes every frame: from the second change on, layer 0
    goes on into the side columns of wide surface 0 (never surface 1's)."""
    frames = []
    for k, x in enumerate((0, 16, 37, 60, 61)):
        tg = Tilegen()
        scrolling_scene(tg, x)
        frames.append(frame_of(k + 1, tg))
    return Case(frames, columns=40, fill=1)


def case_side_strip():
    """The layer scrolls up and down; the 16 map columns it does not show
    (x 496-511 at x scroll 0) hold a transparent pixel on every eighth line:
    those lines, opaque where shown, get no side pixels; the others do."""
    frames = []
    hidden = 0x0340
    for k, y in enumerate((0, 8, 16, 24)):
        tg = Tilegen()
        entries4(tg, E4[:4], 30)
        tg.tile4(tile4_of(hidden), [[1] * 8 if r != 3 else [1, 1, 1, 15, 1, 1, 1, 1] for r in range(8)])
        tg.colour((hidden & 0x7FF0) + 1, 20, 5, 5)
        tg.colour((hidden & 0x7FF0) + 15, 0, 0, 0, clear=True)
        rng = random.Random(32)
        tg.names(0, lambda r, c: (hidden, hidden) if c == 31 else (rng.choice(E4[:4]), rng.choice(E4[:4])))
        tg.masks(0xFFFF, 0)
        tg.layer(0, x=0, y=y, surface=0)
        frames.append(frame_of(k + 1, tg))
    return Case(frames, columns=20, fill=1)


def case_side_cleared():
    """As side_scroll, but every 16th line hands x 64-95 to layer 1, which
    draws into surface 1: surface 0 has a hole there, and those lines keep
    no side pixels."""
    frames = []
    for k, x in enumerate((0, 8, 24, 40)):
        tg = Tilegen()
        scrolling_scene(tg, x)
        for line in range(LINES):
            tg.mask(line, 0xFFFF if line % 16 else 0xDFFF, 0)
        frames.append(frame_of(k + 1, tg))
    return Case(frames, columns=32, fill=1)


def case_uniform_edge():
    """Still pictures whose left and right 16-pixel strips are plain: two
    greys side by side, in horizontal bands. With three bands (two jumps)
    the strips continue into the sides of both surfaces; with eight bands
    (seven jumps) they do not."""
    frames = []
    for bands in (1, 3, 8):
        tg = Tilegen()
        entries4(tg, E4[:4], 40)
        edges = []
        for band in range(bands):
            left, right = 0x0300 + 0x10 * band, 0x0301 + 0x10 * band
            tg.tile4(tile4_of(left), [[4] * 8 for _ in range(8)])
            tg.tile4(tile4_of(right), [[5] * 8 for _ in range(8)])
            grey = 2 + 4 * band
            tg.colour((left & 0x7FF0) + 4, grey, grey, grey)
            tg.colour((left & 0x7FF0) + 5, grey + 1, grey + 1, grey)
            edges.append((left, right))
        rng = random.Random(41)

        def name(r, c):
            # Map columns 0 and 30 are x 0-15 and 480-495.
            if c in (0, 30):
                return edges[min(r * bands // 48, bands - 1)]
            return rng.choice(E4[:4]), rng.choice(E4[:4])

        tg.names(0, name)
        tg.names(2, lambda r, c: edges[min(r * bands // 48, bands - 1)])
        tg.masks(0xFFFF, 0xFFFF)
        tg.layer(0, surface=0)
        tg.layer(2, surface=1)
        frames.append(frame_of(len(frames) + 1, tg))
    return Case(frames, columns=24, fill=1)


def case_stretch():
    """Stretch fill over 83 columns a side: column 0 is pixel 0 exactly."""
    tg = Tilegen()
    entries4(tg, E4, 42)
    fill_layer(tg, 0, E4, 43)
    fill_layer(tg, 2, E4, 44)
    tg.masks(0xFFFF, 0xFFFF)
    tg.layer(0, surface=0)
    tg.layer(2, surface=1, x=5)
    # Line 7 hands x 0-31 to the disabled layer 1: surface 0 has a hole
    # there, so that line is not stretched and keeps no sides.
    tg.mask(7, 0x7FFF, 0xFFFF)
    return Case([frame_of(1, tg)], columns=83, fill=3)


def case_wide_random():
    """Seeded random content widened at 16:9 with mirror fill."""
    return Case(case_random(77).frames, columns=93, fill=1)


def case_scroll_hold():
    """The scrolling flag turns on at the second change of a line's scroll
    and off after 1200 frames without one. Only lines 100 and 101 show the
    layer; line 101's scroll never changes."""
    frames = []

    def add(x):
        tg = Tilegen()
        entries4(tg, E4[:4], 50)
        fill_layer(tg, 0, E4[:4], 51)
        tg.masks(0xFFFF, 0)
        for line in (100, 101):
            on = [0] * 64
            tg.layer(0, x=x if line == 100 else 0, surface=0, regs=on)
            tg.at_line(line, REG_SCROLL, on[REG_SCROLL])
            tg.at_line(line, REG_LAYOUT, on[REG_LAYOUT])
        frames.append(frame_of(len(frames) + 1, tg))

    for x in (0, 3, 6):
        add(x)
    for _ in range(1201):
        add(6)
    return Case(frames, columns=16, fill=1)


# ---------------------------------------------------------------------------
# Cases: texture memory


def case_textures():
    """Texture memory with written rectangles, some reaching past its edges
    or starting outside it; then a reload."""
    rng = random.Random(60)
    texels = array.array("H", bytes(2 * TEXTURE_TEXELS))
    rects = [(0, 0, 64, 32), (2040, 16, 16, 8), (0, 1000, 64, 64), (100, 2040, 8, 64),
             (2048, 0, 8, 8), (0, 2048, 8, 8), (5, 5, 0, 9), (1024, 512, 0xFFFFFFFF, 2)]
    for x, y, w, h in rects:
        for row in range(y, min(y + h, 2048)):
            for col in range(x, min(x + w, 2048)):
                texels[row * 2048 + col] = rng.getrandbits(16) | 1
    f1 = empty_frame(1)
    f1["texture_ram"] = texels
    f1["texture_updates"] = [(x, y, w, h, 0) for x, y, w, h in rects]
    f2 = empty_frame(2)
    f2["texture_ram"] = texels
    f2["texture_reload"] = 1
    short = empty_frame(3)
    short["texture_ram"] = array.array("H", [7] * 100)
    short["texture_updates"] = [(0, 0, 2048, 2048, 0)]
    return Case([f1, f2, short])


# ---------------------------------------------------------------------------
# Real3D scenes: viewport nodes in culling RAM low (the chain starts at its
# word 0, address 0x800000), culling nodes, matrix and level-of-detail
# tables in culling RAM high, models in polygon RAM and VROM.
#
# Positions given to node() and Poly() are in view terms: x to the right,
# y up, z towards the viewer (so -10 is 10 in front). The walk starts every
# viewport with the Real3D's base orientation, under which model x points
# into the screen, y to the right and z down; the helpers write (-z, x, -y).


def model_xyz(v):
    x, y, z = v
    return (-z, x, -y)


def fbits(x):
    """The bits of a 32-bit float."""
    return struct.unpack("<I", struct.pack("<f", x))[0]


NAN = 0x7FC00000
INF = 0x7F800000


def fword(v):
    """A float as its bits; NAN, INF and other raw words (ints from 0x10000
    up) as they are."""
    return v if isinstance(v, int) and v >= 0x10000 else fbits(v)


class Scene:
    """The memories of one Real3D frame, written piece by piece."""

    def __init__(self, high=0x8000, low=0x2000, poly=0x8000, vrom=None):
        self.high = array.array("I", bytes(4 * (high + 1024)))
        self.low = array.array("I", bytes(4 * low))
        self.poly = array.array("I", bytes(4 * poly))
        self.vrom = vrom if vrom is not None else array.array("I")
        # Viewports take the level-of-detail table at the end of culling RAM
        # high unless told otherwise: every entry passes and blends fully.
        # (Without a table every entry reads as zero, and a node's alpha
        # with it.)
        self.default_lod = high
        self.lod_table(high, [(0.0, 1e30) * 4] * 128)

    def viewport(self, at, root=0, next=0x01000000, priority=0, x=0, y=0, width=496, height=384,
                 frustum=(-1.0, 1.0, -0.75, 0.75), cota=1.0, sun=(0.0, 0.0, 1.0), intensity=0.5, ambient=0x40,
                 planes=(0.0,) * 8, matrices=0x00FFFFFF, lod=None, los=(0, 0), spot=(0, 0, 0, 0),
                 spot_bits=0, spot_range=(1.0, 0.0), fog=0, fog_density=0.0, fog_start=0, attenuation=0,
                 fog_ambient=0, scroll=0, scroll_attenuation=0, disabled=False, words=None):
        """A viewport node of 38 words at culling RAM low word `at`. x, y,
        width and height are native pixels (16ths and quarters allowed);
        frustum is (left, right, bottom, top) at distance 1; spot is the
        ellipse words' (centre x, centre y, x size, y size) in 8ths and
        raw; fog is 0xRRGGBB; words overrides any word."""
        w = [0] * 38
        w[0] = (priority & 3) << 3 | (0x20 if disabled else 0)
        w[1] = next
        w[2] = root
        w[3] = fbits(cota)
        w[4], w[5], w[6] = fbits(-sun[2]), fbits(sun[0]), fbits(-sun[1])
        w[7] = fbits(intensity)
        left, right, bottom, top = frustum
        w8 = 1.0 / (right - left)
        w9 = 1.0 / (top - bottom)
        w[8], w[11] = fbits(w8), fbits(-left * w8)
        w[9], w[10] = fbits(w9), fbits(top * w9)
        for k in range(8):
            w[12 + k] = fword(planes[k])
        w[20] = (int(width * 4) & 0xFFFF) | (int(height * 4) & 0xFFFF) << 16
        w[22] = matrices
        w[23] = self.default_lod if lod is None else lod
        w[26] = (int(x * 16) & 0xFFFF) | (int(y * 16) & 0xFFFF) << 16
        w[28] = (int(los[0] * 16) & 0xFFFF) | (int(los[1] * 16) & 0xFFFF) << 16
        w[29] = (spot[1] & 0xFFFF) | (spot[3] & 0xFFFF) << 16
        w[30] = (spot[0] & 0xFFFF) | (spot[2] & 0xFFFF) << 16
        w[31] = fbits(spot_range[1])
        w[32] = spot_bits << 8 | (scroll & 0xFF)
        w[33] = fbits(spot_range[0])
        w[34] = fog & 0xFFFFFF
        w[35] = fword(fog_density)
        w[36] = (attenuation & 0xFF) << 16 | (ambient & 0xFF) << 8 | (scroll_attenuation & 0xFF)
        w[37] = (fog_ambient & 0xFF) << 16 | (fog_start & 0xFFFF)
        for k, v in (words or {}).items():
            w[k] = v & 0xFFFFFFFF
        self.low[at:at + 38] = array.array("I", w)

    def node(self, at, child=0, sibling=0, kind=0x01, translate=None, matrix=0, normalise=False, colour=None,
             lod_index=0, radius=0x0000, lod_scale=0x0000, lod_block=False, scale=None, no_cull=False, tex=None,
             step10=False, stop_sibling=False, lod_nodes=False, w0=0, memory="high", words=None):
        """A culling node of 10 words. child: word 7 (a tagged pointer, or
        with lod_block the block's address); translate (x, y, z) makes it a
        translation-only node; matrix is its matrix index; radius and
        lod_scale are 16-bit culling floats; scale, no_cull and tex (x, y,
        page in texture tiles) need step 1.5 or later. step10 lays the words
        out as step 1.0 reads them. colour: the three words that give the
        colour table base, as (word 3, word 7, word 8) bits."""
        w = [0] * 10
        o = 2 if step10 else 0
        w[0] = kind | w0 | (0x10 if translate else 0) | (0x80 if normalise else 0) | (0x08 if lod_block else 0)
        if stop_sibling:
            w[0] = (w[0] & ~7) | 6
        if colour is not None:
            w[0] |= 4
        if not step10:
            if scale is not None:
                w[1] |= (fbits(scale) & ~3) | 1
            if no_cull:
                w[1] |= 2
            if tex is not None:
                w[2] |= 0x8000 | (tex[0] & 0x3F) << 7 | (tex[1] & 0x1F) | (tex[2] & 1) << 14
        w[3 - o] = (matrix & 0xFFF) | (lod_index & 0x7F) << 12 | (0x20000000 if lod_nodes else 0)
        if translate:
            w[4 - o], w[5 - o], w[6 - o] = (fword(v) for v in model_xyz(translate))
        w[7 - o] = child
        w[8 - o] = sibling
        w[9 - o] = (radius & 0xFFFF) | (lod_scale & 0xFFFF) << 16
        if colour is not None:
            w[3 - o] |= colour[0]
            w[7 - o] |= colour[1]
            w[8 - o] |= colour[2]
        for k, v in (words or {}).items():
            w[k] = v & 0xFFFFFFFF
        mem = self.high if memory == "high" else self.low
        mem[at:at + 10] = array.array("I", w)

    def matrices(self, at, mats):
        """A matrix table: each (tx, ty, tz, 3 x 3 rows) as 12 floats."""
        for i, m in enumerate(mats):
            words = m if len(m) == 12 else list(m[0]) + [v for row in m[1] for v in row]
            self.high[at + 12 * i:at + 12 * i + 12] = array.array("I", [fword(v) for v in words])

    def lod_table(self, at, entries):
        """128 entries of 8 floats (those not given are zero)."""
        table = [0] * 1024
        for i, e in enumerate(entries):
            for k, v in enumerate(e):
                table[8 * i + k] = fword(v)
        self.high[at:at + 1024] = array.array("I", table)

    def words(self, memory, at, values):
        mem = {"high": self.high, "low": self.low, "poly": self.poly, "vrom": self.vrom}[memory]
        mem[at:at + len(values)] = array.array("I", [v & 0xFFFFFFFF for v in values])

    def model(self, memory, at, polygons, last=True):
        """Polygons from word `at` of "poly" or "vrom"; the last gets the
        last-polygon bit. Returns the word after them."""
        mem = self.poly if memory == "poly" else self.vrom
        for k, p in enumerate(polygons):
            words = p.words(last and k + 1 == len(polygons))
            if at + len(words) > len(mem):
                mem.extend([0] * (at + len(words) - len(mem)))
            mem[at:at + len(words)] = array.array("I", words)
            at += len(words)
        return at

    def frame(self, serial, step=2, tg=None, no_3d=0, letterbox=0, sun_clamp=1, texture=None, updates=()):
        f = frame_of(serial, tg) if tg is not None else empty_frame(serial)
        f["step"] = step
        f["culling_ram_high"] = array.array("I", self.high)
        f["culling_ram_low"] = array.array("I", self.low)
        f["polygon_ram"] = array.array("I", self.poly)
        f["no_3d"] = no_3d
        f["centre_letterbox"] = letterbox
        f["status_bit"] = sun_clamp
        if texture is not None:
            f["texture_ram"] = texture
            f["texture_updates"] = list(updates)
        return f


class Poly:
    """One polygon: header words and vertices. Vertices are (x, y, z),
    optionally with a normal (nx, ny, nz as signed bytes), a shade byte and
    raw u, v; `reuse` are header bits 0-3."""

    def __init__(self, corners, colour=0xFF8040, direct=True, reuse=0, alpha=None, translucent=False, double=False,
                 smooth=False, fixed=False, hidden=False, half=False, texture=None, uv_scale_one=False,
                 no_los=False, fill_mask=False, second_layer=False, layer2=False, translator=False, lit=False,
                 specular=None, shininess=0, fog=0, texture_alpha=0, np=0, normal=(0, 0, 1), w=None,
                 count=None):
        self.corners = corners
        n = count if count is not None else (4 if len(corners) + bin(reuse & 15).count("1") >= 4 else 3)
        h = [0] * 7
        h[0] = (0x40 if n == 4 else 0) | (reuse & 15)
        if double or hidden:
            h[0] |= 0x300 if hidden else 0
        if half:
            h[0] |= 0x200
        if specular is not None:
            h[0] |= 0x80 | (specular & 0x3F) << 26
        h[1] = (2 if direct else 0) | (1 if no_los else 0) | (8 if smooth else 0) | (0x10 if double else 0) | \
            (0x20 if fixed else 0) | (0x40 if uv_scale_one else 0)
        nx, ny, nz = (int(v * 4194304) for v in normal)
        h[1] |= (nx & 0xFFFFFF) << 8
        h[2] = (ny & 0xFFFFFF) << 8
        h[3] = (nz & 0xFFFFFF) << 8
        if direct:
            h[4] = (colour & 0xFFFFFF) << 8
        else:
            h[4] = (colour & 0xFFF) << 8
        h[5] = (np & 0xFFFFFF) << 8
        h[6] = (0 if translucent else 0x800000) | (0 if lit else 0x10000) | (shininess & 3) << 5 | \
            (fog & 0x1F) << 11 | (texture_alpha & 7)
        if alpha is not None:
            h[6] = (h[6] & ~0x800000) | (alpha & 0x1F) << 18
        if fill_mask:
            h[6] |= 8
        if second_layer:
            h[6] |= 0x10
        if layer2:
            h[6] |= 0x20000
        if translator:
            h[4] |= 0x80
        if texture is not None:
            # (x tile, y tile, width code, height code, format, page); x tile
            # in 32-texel steps: bit 7 of word 5 is its low bit.
            tx, ty, wc, hc, fmt, page = texture
            h[6] |= 0x400 | (fmt & 7) << 7 | (0x80000000 if fmt >= 8 else 0)
            h[3] = (h[3] & ~0xFF) | (wc & 7) << 3 | (hc & 7)
            h[4] = (h[4] & ~0x7F) | (tx >> 1) & 0x1F | (page & 1) << 6
            h[5] = (h[5] & ~0x9F) | (ty & 0x1F) | (tx & 1) << 7
        for k, v in (w or {}).items():
            h[k] = (h[k] | v) & 0xFFFFFFFF
        self.h = h

    def words(self, last):
        h = list(self.h)
        if last:
            h[1] |= 4
        out = h
        for c in self.corners:
            x, y, z = model_xyz(c[:3])
            nrm = c[3] if len(c) > 3 else (0, 0, 0)
            uv = c[4] if len(c) > 4 else (0, 0)
            out += [(int(round(x * 2048)) << 8 | (nrm[0] & 0xFF)) & 0xFFFFFFFF,
                    (int(round(y * 2048)) << 8 | (nrm[1] & 0xFF)) & 0xFFFFFFFF,
                    (int(round(z * 2048)) << 8 | (nrm[2] & 0xFF)) & 0xFFFFFFFF,
                    (uv[0] & 0xFFFF) << 16 | (uv[1] & 0xFFFF)]
        return out


def tri(z=-10.0, size=1.0, dx=0.0, dy=0.0, **kw):
    return Poly([(dx, dy, z), (dx + size, dy, z), (dx, dy + size, z)], **kw)


def quad(z=-10.0, size=1.0, dx=0.0, dy=0.0, **kw):
    return Poly([(dx, dy, z), (dx + size, dy, z), (dx + size, dy + size, z), (dx, dy + size, z)], **kw)


MODEL = 0x01000000  # pointer tag: a model
LIST = 0x04000000   # pointer tag: a list of nodes


def one_model_scene(polys, memory="poly", at=0x100, node_kw=None, vp_kw=None, scene=None):
    """A viewport, one node and one model."""
    sc = scene or Scene()
    sc.viewport(0, root=0x10, **(vp_kw or {}))
    sc.node(0x10, child=MODEL | at, translate=(0.0, 0.0, -10.0),
            **(node_kw or {}))
    sc.model(memory, at, polys)
    return sc


# ---------------------------------------------------------------------------
# Cases: the scene walk, the models, the plan


def case_viewport_fields():
    """Every field of a viewport node read into its record."""
    sc = one_model_scene([tri()], vp_kw=dict(
        x=8.5, y=4.25, width=480, height=360, frustum=(-1.25, 0.75, -0.5, 0.875), cota=0.75,
        sun=(0.25, -0.5, 0.75), intensity=1.5, ambient=0x90, los=(120.25, 300.5), spot=(800, 1200, 40, 3),
        spot_bits=0b101011, spot_range=(0.5, 64.0), fog=0x336699, fog_density=-0.125, fog_start=-200,
        attenuation=0x80, fog_ambient=0x20, scroll=0x10, scroll_attenuation=0x30, priority=2))
    return Case([sc.frame(1)])


def case_chain():
    """The chain ends at 0x01000000; a pointer with low bits 0 ends it too;
    a disabled viewport is read but not walked."""
    sc = Scene()
    sc.viewport(0, root=0x10, next=0x800000 | 40)
    sc.viewport(40, root=0x10, next=0x800000 | 80, priority=1, disabled=True)
    sc.viewport(80, root=0x20, next=0x01000000, priority=3, x=100, width=200, y=50, height=100)
    sc.viewport(120, root=0x10)  # never reached
    sc.node(0x10, child=MODEL | 0x100, translate=(0.0, 0.0, -8.0))
    sc.node(0x20, child=MODEL | 0x100, translate=(1.0, 0.0, -9.0))
    sc.model("poly", 0x100, [tri()])
    second = Scene()
    second.viewport(0, root=0x10, next=0x13000000)
    second.viewport(40, root=0x10)
    second.node(0x10, child=MODEL | 0x100, translate=(0.0, 0.0, -8.0))
    second.model("poly", 0x100, [tri()])
    return Case([sc.frame(1), second.frame(2)])


def case_letterbox():
    """A 496 x 224 viewport at x 0 in a game that centres its letterbox: at
    y 80 while the 2D layers are blank, where it is once they are not."""
    sc = one_model_scene([tri()], vp_kw=dict(width=496, height=224, y=0))
    blank = sc.frame(1, tg=Tilegen(), letterbox=1)
    tg = Tilegen()
    entries4(tg, E4[:2], 60)
    fill_layer(tg, 0, E4[:2], 61)
    tg.masks(0xFFFF, 0)
    tg.layer(0, surface=0)
    shown = sc.frame(2, tg=tg, letterbox=1)
    return Case([blank, shown])


def case_step10():
    """Step 1.0: node words 3 to 9 are read two words early, and words 1
    and 2 set no scale, no-cull flag or texture offset."""
    sc = Scene()
    sc.viewport(0, root=0x10, matrices=0x4000)
    sc.matrices(0x4000, [((0.0, 0.0, 0.0), ((1, 0, 0), (0, 1, 0), (0, 0, 1))),
                         ((0.5, 0.25, -7.0), ((0, 1, 0), (-1, 0, 0), (0, 0, 1)))])
    # Matrix index 1 sets bit 0 of word 1 and word 2 has bit 15: at step 1.5
    # they would be a scale and a texture offset.
    sc.node(0x10, child=MODEL | 0x100, matrix=1, step10=True, radius=0x3C00, lod_scale=0x3C00,
            words={2: 0x0000FFFF}, sibling=0x20)
    sc.node(0x20, child=MODEL | 0x100, translate=(1.0, 2.0, -12.0), step10=True)
    sc.model("poly", 0x100, [tri(z=0.0)])
    return Case([sc.frame(1, step=0)])


def case_transforms():
    """Matrices from the viewport's table, translation-only nodes, rows
    normalised to take the scale out."""
    sc = Scene()
    sc.viewport(0, root=0x10, matrices=0x4000)
    rot = ((0.0, 0.0, 2.0), (0.0, 2.0, 0.0), (-2.0, 0.0, 0.0))
    sc.matrices(0x4000, [((0.0, 0.0, 0.0), ((1, 0, 0), (0, 1, 0), (0, 0, 1))),
                         ((1.0, 2.0, -20.0), rot),
                         ((0.5, -0.5, 0.25), ((0.6, 0.8, 0), (-0.8, 0.6, 0), (0, 0, 1)))])
    sc.node(0x10, child=0x20, matrix=1, sibling=0x30)
    sc.node(0x20, child=MODEL | 0x100, translate=(0.5, 1.5, -2.0), normalise=True)
    sc.node(0x30, child=MODEL | 0x100, matrix=2, normalise=True, translate=None)
    sc.model("poly", 0x100, [tri(z=0.0)])
    return Case([sc.frame(1)])


def case_culling():
    """Nodes outside a plane of the frustum are left out, with what lies
    below them; a no-cull node is walked wherever it is."""
    sc = Scene()
    # Planes: tz*p0 - x*p1 > r is outside (x the view x): p1 = -1 culls
    # x > r, p5 = 1 culls x < -r.
    sc.viewport(0, root=0x10, planes=(0.0, -1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0))
    sc.node(0x10, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0), sibling=0x20, radius=0x0400)  # 2^1
    sc.node(0x20, child=MODEL | 0x100, translate=(-5.0, 0.0, -10.0), sibling=0x30, radius=0x0400)
    sc.node(0x30, child=MODEL | 0x100, translate=(-5.0, 1.0, -10.0), sibling=0x40, no_cull=True)
    sc.node(0x40, child=MODEL | 0x100, translate=(5.0, 0.0, -10.0), radius=0x0400, sibling=0x50)
    # Bits 0-2 of word 0 at 6: no sibling is taken, whatever word 8 holds.
    sc.node(0x50, child=MODEL | 0x100, translate=(0.0, 2.0, -10.0), sibling=0x60, stop_sibling=True,
            colour=(0, 0, 0))
    sc.node(0x60, child=MODEL | 0x100, translate=(0.0, -2.0, -10.0))
    sc.model("poly", 0x100, [tri(z=0.0)])
    return Case([sc.frame(1)])


def case_lod():
    """Level-of-detail blocks: with a table the level whose threshold the
    node's value reaches, blended with the next; without a table level 0
    with alpha 0 and level 1 with the full alpha."""
    sc = Scene()
    sc.viewport(0, root=0x10, lod=0x5000)
    # value = scale x lod_scale / distance = 1 x 8 / 10 = 0.8
    sc.lod_table(0x5000, [(0.0,) * 8, (2.0, 1.0, 0.5, 2.0, 0.25, 1.0, 0.0, 1.0), (0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.9, 1.0),
                          (2.0, 1.0, 1.5, 1.0, 0.5, 0.5, 0.0, 1.0)])
    sc.node(0x10, child=0x200, translate=(0.0, 0.0, -10.0), lod_block=True, lod_index=1, lod_scale=0x0C00,
            sibling=0x20)
    sc.words("high", 0x200, [MODEL | 0x100, MODEL | 0x140, MODEL | 0x180, MODEL | 0x1C0])
    sc.node(0x20, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0), lod_index=2, lod_scale=0x0C00, sibling=0x30)
    sc.node(0x30, child=MODEL | 0x140, translate=(0.0, 0.0, -10.0), lod_index=1, lod_scale=0x0C00, sibling=0x40)
    # Entry 3: level 2 with a blend into level 3.
    sc.node(0x40, child=0x200, translate=(0.0, 0.0, -10.0), lod_block=True, lod_index=3, lod_scale=0x0C00)
    for k, at in enumerate((0x100, 0x140, 0x180, 0x1C0)):
        sc.model("poly", at, [tri(z=0.0, colour=0x202020 * (k + 1))])
    none = Scene()
    none.viewport(0, root=0x10, lod=0x00FFFFFF, next=0x800000 | 40)
    none.node(0x10, child=0x200, translate=(0.0, 0.0, -10.0), lod_block=True, lod_scale=0x0C00)
    # Without a table a single child's alpha is zero too.
    none.viewport(40, root=0x20, lod=0x00FFFFFF)
    none.node(0x20, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0))
    none.words("high", 0x200, [MODEL | 0x100, MODEL | 0x140, MODEL | 0x180, 0])
    for at in (0x100, 0x140, 0x180):
        none.model("poly", at, [tri(z=0.0)])
    nodes = Scene()  # level pointers walked as nodes (word 3 bit 29)
    nodes.viewport(0, root=0x10, lod=0x5000)
    nodes.lod_table(0x5000, [(0.5, 0.0, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0)])
    nodes.node(0x10, child=0x200, translate=(0.0, 0.0, -10.0), lod_block=True, lod_scale=0x0C00, lod_nodes=True)
    nodes.words("high", 0x200, [0x01000000 | 0x30, 0x01000000 | 0x40, 0, 0])
    nodes.node(0x30, child=MODEL | 0x100, translate=(0.0, 1.0, 0.0))
    nodes.node(0x40, child=MODEL | 0x100, translate=(0.0, -1.0, 0.0))
    nodes.model("poly", 0x100, [tri(z=0.0)])
    return Case([sc.frame(1), none.frame(2), nodes.frame(3)])


def case_lists():
    """Node lists: walked in order, stopping before a word with bit 24 and
    after one with bit 25."""
    sc = Scene()
    sc.viewport(0, root=0x10)
    sc.node(0x10, child=LIST | 0x300, translate=(0.0, 0.0, -10.0))
    sc.words("high", 0x300, [0x20, 0x30, 0x02000040, 0x50])
    sc.words("high", 0x310, [0x20, 0x01000030, 0x40])
    for k, at in enumerate((0x20, 0x30, 0x40, 0x50)):
        sc.node(at, child=MODEL | 0x100, translate=(float(k), 0.0, 0.0))
    sc.node(0x60, child=LIST | 0x310, translate=(0.0, 0.0, -12.0))
    sc.viewport(40, root=0x60)
    sc.words("low", 1, [0x800000 | 40])
    sc.model("poly", 0x100, [tri(z=0.0)])
    return Case([sc.frame(1)])


def case_colour_base():
    """Indexed colours from the colour table, whose base a node sets; an
    index past polygon RAM is black."""
    sc = Scene()
    sc.viewport(0, root=0x10)
    # base = ((((w7 & 0xF0007FFF) | (w3 >> 4)) >> 7 | (w8 & 0xFE0000FF)) >> 8) & 0xFFFFF
    # Node 0x10 puts the table at 0x2020 (bit 28 of its child word, bit 24
    # of its word 3); its
    # sibling 0x20, walked first, far past polygon RAM (bit 25 of its
    # sibling word): black.
    sc.node(0x10, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0), colour=(1 << 24, 0x10000000, 0), sibling=0x20)
    sc.node(0x20, child=MODEL | 0x100, translate=(1.0, 0.0, -10.0), colour=(0, 0, 0x02000000))
    sc.model("poly", 0x100, [tri(z=0.0, direct=False, colour=5), tri(z=0.0, dx=1, direct=False, colour=0xFFF)])
    for k in range(0x1000):
        sc.poly[0x2000 + k] = ((0x10 + k) & 0xFF) << 16 | ((0x80 + k) & 0xFF) << 8 | ((0xF0 - k) & 0xFF)
    return Case([sc.frame(1)])


def vrom_models():
    """A scene with VROM: models there are addressed from 0x100000 on."""
    return Scene(vrom=array.array("I", bytes(4 * 0x101000)))


def case_cached():
    """A cacheable VROM model instanced twice is decoded once; both
    instances draw the same vertices with their own matrices, in this frame
    and the next. An uncacheable one is decoded for every instance."""
    sc = vrom_models()
    sc.viewport(0, root=0x10)
    sc.node(0x10, child=MODEL | 0x100100, translate=(0.0, 0.0, -10.0), sibling=0x20)
    sc.node(0x20, child=MODEL | 0x100100, translate=(2.0, 0.0, -10.0), sibling=0x30)
    sc.node(0x30, child=MODEL | 0x100200, translate=(0.0, 2.0, -10.0), sibling=0x40)
    sc.node(0x40, child=MODEL | 0x100200, translate=(2.0, 2.0, -10.0))
    sc.model("vrom", 0x100100, [tri(z=0.0, colour=0x00FF00), quad(z=0.0, dx=1.0, colour=0x0000FF)])
    sc.model("vrom", 0x100200, [tri(z=0.0), tri(z=0.0, dx=1, direct=False, colour=3)])
    return Case([sc.frame(1), sc.frame(2)], vrom=sc.vrom)


def case_polygons():
    """Vertices taken over from the polygon before (a quad sharing 2 and 3),
    double-sided polygons, alpha 0, halved alpha, smooth and fixed shading,
    texture coordinates at both scales."""
    polys = [
        quad(z=0.0, colour=0x112233),
        Poly([(2.0, 2.0, 0.0), (3.0, 2.0, 0.0)], reuse=0b1100, colour=0x445566),
        tri(z=0.0, dx=4, double=True, colour=0x778899),
        tri(z=0.0, dx=5, double=True, hidden=True),
        tri(z=0.0, dx=6, translucent=True, alpha=0),
        Poly([(7.0, 1.0, 0.0)], reuse=0b0011, half=True, translucent=True, alpha=20),
        Poly([(9.0, 0.0, 0.0, (10, -20, 127)), (10.0, 0.0, 0.0, (-128, 5, 64)), (9.0, 1.0, 0.0, (0, 0, -1))],
             smooth=True, normal=(0.5, -0.25, 0.125)),
        Poly([(11.0, 0.0, 0.0, (200, 0, 0)), (12.0, 0.0, 0.0, (-3, 0, 0)), (11.0, 1.0, 0.0, (17, 0, 0))],
             fixed=True, specular=20),
        Poly([(13.0, 0.0, 0.0, (0, 0, 0), (0x100, 0x80)), (14.0, 0.0, 0.0, (0, 0, 0), (0x200, 0)),
              (13.0, 1.0, 0.0, (0, 0, 0), (0, 0x300))], texture=(2, 1, 1, 2, 7, 0)),
        Poly([(15.0, 0.0, 0.0, (0, 0, 0), (0x10, 0x20))], reuse=0b0011, texture=(2, 1, 1, 2, 7, 0),
             uv_scale_one=True),
        Poly([(16.0, 0.0, 0.0, (0, 0, 0), (3, 4))], reuse=0b0110, texture=(4, 0, 0, 0, 3, 1)),
        # Format 7 with bit 31 (no alpha test for it), the inverted flag in
        # bits 24-30; then one of the same state but for bits 24-30: one mesh.
        tri(z=0.0, dx=17, texture=(6, 2, 2, 0, 7, 0), w={6: 0x82000000}),
        tri(z=0.0, dx=18, texture=(6, 2, 2, 0, 7, 0), w={6: 0x80000000}),
        tri(z=0.0, dx=19, texture=(7, 3, 5, 6, 2, 1), w={6: 0x80000000, 2: 0x1F}),
    ]
    sc = one_model_scene(polys)
    return Case([sc.frame(1)])


def case_passes():
    """Which pass a mesh goes to: opaque, translucent, texture alpha, layer
    2, an opaque mesh in an instance of alpha 0.5; and a second group for
    the meshes of the second layer."""
    sc = Scene()
    sc.viewport(0, root=0x10, lod=0x5000, priority=1)
    sc.lod_table(0x5000, [(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.625)])
    sc.node(0x10, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0), sibling=0x20)
    sc.node(0x20, child=MODEL | 0x200, translate=(0.0, 1.0, -10.0), lod_index=1, lod_scale=0x0C00)
    sc.model("poly", 0x100, [tri(z=0.0), tri(z=0.0, dx=1, translucent=True, alpha=16),
                             tri(z=0.0, dx=2, texture_alpha=1), tri(z=0.0, dx=3, translucent=True, alpha=8, layer2=True),
                             tri(z=0.0, dx=4, second_layer=True), tri(z=0.0, dx=5, second_layer=True, translucent=True,
                                                                     alpha=4)])
    sc.model("poly", 0x200, [tri(z=0.0), tri(z=0.0, dx=1, fill_mask=True), tri(z=0.0, dx=2, no_los=True),
                             tri(z=0.0, dx=3, no_los=True, fill_mask=True), tri(z=0.0, dx=4, fill_mask=True,
                                                                              double=True),
                             tri(z=0.0, dx=5, fill_mask=True, no_los=True, double=True)])
    return Case([sc.frame(1)])


def case_uniforms():
    """Consecutive meshes of one state share a uniform record; identical
    states apart do not. An instance whose meshes mix translator maps gets
    two model records; each instance of a cached model its own."""
    sc = vrom_models()
    sc.viewport(0, root=0x10)
    sc.node(0x10, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0), sibling=0x20)
    sc.node(0x20, child=MODEL | 0x100100, translate=(1.0, 0.0, -10.0), sibling=0x30)
    sc.node(0x30, child=MODEL | 0x100100, translate=(2.0, 0.0, -10.0))
    # Two meshes of different fill-mask state but equal uniforms, then a
    # different one, then the first state's twin again.
    sc.model("poly", 0x100, [tri(z=0.0), tri(z=0.0, dx=1, fill_mask=True), tri(z=0.0, dx=2, fog=3),
                             tri(z=0.0, dx=3, double=True), tri(z=0.0, dx=4, no_los=True)])
    sc.model("vrom", 0x100100, [tri(z=0.0), tri(z=0.0, dx=1, translator=True)])
    return Case([sc.frame(1)], vrom=sc.vrom)


def case_rectangles():
    """Viewports partly outside the output and a degenerate one: negative
    rectangles, scissors clipped to the output and the 3D display; at
    render scale 3 the inset is 6."""
    frames = []
    for serial in (1, 2):
        sc = Scene()
        sc.viewport(0, root=0x10, next=0x800000 | 40, y=0, height=400)
        sc.viewport(40, root=0x10, next=0x800000 | 80, x=400, width=200, y=300, height=200)
        sc.viewport(80, root=0x10, next=0x800000 | 120, x=10, width=0, height=0)
        sc.viewport(120, root=0x10, x=600, width=100, y=20, height=50)  # right of the output
        sc.node(0x10, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0))
        sc.model("poly", 0x100, [tri(z=0.0)])
        frames.append(sc.frame(serial))
    return frames


def case_rects_scale1():
    return Case(case_rectangles())


def case_rects_scale3():
    return Case(case_rectangles(), scale=3)


def case_wide():
    """With widescreen columns a full-screen viewport is widened over the
    sides (its frustum and culling too), the plan marked full width; its
    line-of-sight request near the right edge is clamped into the output."""
    sc = Scene()
    # The plane pair 4-5 culls x < -10 - r at 10 in front: the node at x -12
    # is outside the narrow viewport and inside the widened one, where x
    # counts for less.
    planes = (0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0)
    sc.viewport(0, root=0x10, next=0x800000 | 40, los=(4000.0, 383.5), planes=planes)
    sc.viewport(40, root=0x10, priority=1, x=100, width=200, los=(150, 10), planes=planes)
    sc.node(0x10, child=MODEL | 0x100, translate=(-12.0, 0.0, -10.0), radius=0x0000, sibling=0x30)
    sc.node(0x30, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0))
    sc.model("poly", 0x100, [tri(z=0.0)])
    return Case([sc.frame(k) for k in range(1, 10)], columns=40, fill=2)


def case_wide_sides():
    """A widened full-screen viewport and no line-of-sight request: the
    plan is full width from the eighth build in a row with 3D on; a frame
    without 3D starts the count again and narrows the 3D to the picture."""
    sc = Scene()
    sc.viewport(0, root=0x10)
    sc.node(0x10, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0))
    sc.model("poly", 0x100, [tri(z=0.0)])
    frames = [sc.frame(k) for k in range(1, 9)] + [sc.frame(9, no_3d=1), sc.frame(10)]
    return Case(frames, columns=40, fill=2)


def case_fog():
    """The darkening quad of the darkest fogged viewport without scroll fog
    at the first populated priority, and the scroll-fog layer of the
    densest scroll fog with the fog of the first viewport of its colour."""
    sc = Scene()
    sc.viewport(0, root=0x10, next=0x800000 | 40, priority=1, fog=0x405060, fog_density=0.5, fog_ambient=0x80)
    sc.viewport(40, root=0x10, next=0x800000 | 80, priority=1, fog=0x405060, fog_start=10, fog_ambient=0x40,
                spot_bits=0b100, attenuation=0x20, spot=(100, 200, 10, 20))
    sc.viewport(80, root=0x10, next=0x800000 | 120, priority=2, fog=0x102030, scroll=0x40)
    sc.viewport(120, root=0x10, priority=2, fog=0x102030, scroll=0x60, scroll_attenuation=0x10, fog_ambient=0x70)
    sc.node(0x10, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0))
    sc.model("poly", 0x100, [tri(z=0.0)])
    return Case([sc.frame(1)])


def case_textured():
    """Textured meshes in an empty texture half: a cut-out texture whose
    texel 0 is transparent is dropped; with texels it is drawn."""
    polys = [tri(z=0.0, texture=(0, 0, 0, 0, 0, 0), texture_alpha=1),
             tri(z=0.0, dx=1, texture=(0, 0, 0, 0, 5, 1), w={6: 0x80000000}),
             tri(z=0.0, dx=2, texture=(1, 0, 0, 0, 1, 1), texture_alpha=1),
             tri(z=0.0, dx=3, texture=(3, 0, 0, 0, 1, 0), texture_alpha=1),
             tri(z=0.0, dx=4, texture=(2, 0, 1, 1, 7, 0))]
    sc = one_model_scene(polys, node_kw=None)
    texels = array.array("H", bytes(2 * TEXTURE_TEXELS))
    for y in range(64):
        for x in range(128):
            ring = ((x % 32 - 16) ** 2 + (y % 32 - 16) ** 2) // 16
            texels[(1024 + y) * 2048 + x] = (ring * 0x1111 + x * 7) & 0xFFFF
    return Case([sc.frame(1), sc.frame(2, texture=texels, updates=[(0, 1024, 128, 64, 0)])])


def case_frames():
    """Twenty frames of one scene: a textured polygon-RAM quad whose texels
    the game rewrites in frames 1, 5, 9, 14 and 18 (frame 14 a wholesale
    reload), beside two cached VROM models. Frame 8 has no 3D and comes
    without VROM: the mesh cache is flushed, and again in frame 9 when VROM
    is back. From frame 9 on the models swap places in the walk, so the
    cached pool is as long as before but its vertices are new: only the
    flush says that they must be uploaded again."""
    sc = vrom_models()
    sc.viewport(0, root=0x10)
    small = [quad(z=0.0, colour=0x20C040)]
    large = [quad(z=0.0, colour=0x4060FF), quad(z=0.0, dy=1.0, colour=0xFF4060), quad(z=0.0, dx=1.0, colour=0xC0C020)]
    sc.model("vrom", 0x100100, small)
    sc.model("vrom", 0x100200, large)
    uv = [(0, 0), (0x200, 0), (0x200, 0x200), (0, 0x200)]
    corners = [(0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (2.0, 2.0, 0.0), (0.0, 2.0, 0.0)]
    sc.model("poly", 0x100, [Poly([c + ((0, 0, 0), t) for c, t in zip(corners, uv)], texture=(0, 0, 1, 1, 7, 0),
                                  np=0x190000)])
    texels = array.array("H", bytes(2 * TEXTURE_TEXELS))
    area = (0, 0, 128, 64)

    def write(seed):
        # Opaque 4-bit RGBA stripes, their colours and slant new each time.
        rng = random.Random(seed)
        x, y, w, h = area
        colours = [rng.getrandbits(12) << 4 | 0xF for _ in range(4)]
        for row in range(y, y + h):
            for col in range(x, x + w):
                texels[row * 2048 + col] = colours[((col + row * (seed % 3)) // 4) % 4]

    frames = []
    for serial in range(1, 21):
        first = 0x100100 if serial < 9 else 0x100200
        second = 0x100200 if serial < 9 else 0x100100
        sc.node(0x10, child=MODEL | first, translate=(0.5, 0.5, -10.0), sibling=0x20)
        sc.node(0x20, child=MODEL | second, translate=(3.0, 0.5, -10.0), sibling=0x30)
        sc.node(0x30, child=MODEL | 0x100, translate=(-3.0, 0.5, -10.0))
        written = serial in (1, 5, 9, 14, 18)
        if written:
            write(serial)
        f = sc.frame(serial, no_3d=int(serial == 8), texture=array.array("H", texels) if written else None,
                     updates=[area + (0,)] if written and serial != 14 else ())
        if serial == 14:
            f["texture_reload"] = 1
        if serial == 8:
            f["no_vrom"] = True
        frames.append(f)
    return Case(frames, vrom=sc.vrom)


def case_no_3d():
    """A frame with the no-3D flag: sizes and rectangles only."""
    sc = one_model_scene([tri()])
    return Case([sc.frame(1, no_3d=1)])


# ---------------------------------------------------------------------------
# Cases: scene memory a broken or hostile game leaves behind


def case_loop_chain():
    """A viewport chain that points back at itself: 4097 viewports."""
    sc = Scene()
    sc.viewport(0, root=0x10, next=0x800000)
    sc.node(0x10, child=0, translate=(0.0, 0.0, -10.0))
    return Case([sc.frame(1)])


def case_self_links():
    """A node that is its own child, and one that is its own sibling."""
    child = Scene()
    child.viewport(0, root=0x10)
    child.node(0x10, child=0x10, translate=(0.0, 0.0, -0.5))
    sibling = Scene()
    sibling.viewport(0, root=0x10)
    sibling.node(0x10, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0), sibling=0x10)
    sibling.model("poly", 0x100, [tri(z=0.0)])
    return Case([child.frame(1), sibling.frame(2)])


def case_dag():
    """A node graph of depth 40 where every level lists the next twice."""
    sc = Scene()
    sc.viewport(0, root=0x1000)
    for d in range(40):
        at = 0x1000 + 16 * d
        sc.node(at, child=LIST | (0x3000 + 4 * d) if d < 39 else 0, translate=(0.0, 0.0, -0.25))
        nxt = 0x1000 + 16 * (d + 1)
        sc.words("high", 0x3000 + 4 * d, [nxt, 0x02000000 | nxt])
    return Case([sc.frame(1)])


def case_siblings():
    """100,000 siblings in a row, each a node with a null child."""
    n = 100000
    sc = Scene(high=0x10 + 10 * n + 16)
    sc.viewport(0, root=0x10)
    for k in range(n):
        at = 0x10 + 10 * k
        sc.node(at, child=0, translate=(0.0, 0.0, -10.0), sibling=at + 10 if k + 1 < n else 0)
    return Case([sc.frame(1)])


def case_bad_polygons():
    """A triangle with all four reuse bits; models running past the end of
    polygon RAM and VROM, or starting beyond it."""
    sc = vrom_models()
    sc.poly = array.array("I", bytes(4 * 0x200))
    sc.viewport(0, root=0x10)
    sc.node(0x10, child=MODEL | 0x100, translate=(0.0, 0.0, -10.0), sibling=0x20)
    sc.node(0x20, child=MODEL | 0x1F0, translate=(1.0, 0.0, -10.0), sibling=0x30)
    sc.node(0x30, child=MODEL | 0x100FF8, translate=(2.0, 0.0, -10.0), sibling=0x40)
    sc.node(0x40, child=MODEL | 0x1FFFFF, translate=(3.0, 0.0, -10.0), sibling=0x50)
    sc.node(0x50, child=MODEL | 0x0FFFFF, translate=(4.0, 0.0, -10.0))
    sc.model("poly", 0x100, [tri(z=0.0), Poly([], reuse=0b1111, count=3, colour=0x00FFFF)])
    sc.model("poly", 0x1F0, [quad(z=0.0)], last=False)
    sc.model("vrom", 0x100FF8, [tri(z=0.0), tri(z=0.0)])
    sc.poly = sc.poly[:0x200]
    sc.vrom = sc.vrom[:0x101000]
    return Case([sc.frame(1)], vrom=sc.vrom)


def case_nan_inf():
    """Infinities and NaNs wherever a game writes a float: matrices,
    frustum, planes, fog, the level-of-detail table, a node's scale."""
    sc = Scene()
    sc.viewport(0, root=0x10, matrices=0x4000, lod=0x5000, words={8: NAN, 9: INF, 3: NAN, 7: INF, 33: 0},
                planes=(NAN, INF, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0), fog_density=INF)
    sc.matrices(0x4000, [[NAN] * 12, [INF, 0.0, -10.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]])
    sc.lod_table(0x5000, [(NAN, INF, NAN, NAN, INF, NAN, NAN, INF)])
    sc.node(0x10, child=MODEL | 0x100, matrix=1, sibling=0x20, no_cull=True)
    sc.node(0x20, child=0x200, translate=(0.0, 0.0, -10.0), lod_block=True, scale=float("inf"), sibling=0x30)
    sc.words("high", 0x200, [MODEL | 0x100, MODEL | 0x100, 0, 0])
    sc.node(0x30, child=MODEL | 0x100, translate=(0.0, 0.0, 0.0), normalise=True, words={4: NAN})
    sc.model("poly", 0x100, [tri(z=0.0)])
    return Case([sc.frame(1)])


CASES = {
    "tile4": case_tile4,
    "tile8": case_tile8,
    "offsets": case_offsets,
    "pair_a_over_b": case_pair_a_over_b,
    "mask_switch": case_mask_switch,
    "line_scroll": case_line_scroll,
    "palette_write": case_palette_write,
    "offset_change": case_offset_change,
    "late_writes": case_late_writes,
    "short_vram": case_short_vram,
    "random_1": lambda: case_random(1),
    "random_2": lambda: case_random(2),
    "side_scroll": case_side_scroll,
    "side_strip": case_side_strip,
    "side_cleared": case_side_cleared,
    "uniform_edge": case_uniform_edge,
    "stretch": case_stretch,
    "wide_random": case_wide_random,
    "scroll_hold": case_scroll_hold,
    "textures": case_textures,
    "viewport_fields": case_viewport_fields,
    "chain": case_chain,
    "letterbox": case_letterbox,
    "step10": case_step10,
    "transforms": case_transforms,
    "culling": case_culling,
    "lod": case_lod,
    "lists": case_lists,
    "colour_base": case_colour_base,
    "cached": case_cached,
    "polygons": case_polygons,
    "passes": case_passes,
    "uniforms": case_uniforms,
    "rects_scale1": case_rects_scale1,
    "rects_scale3": case_rects_scale3,
    "wide": case_wide,
    "wide_sides": case_wide_sides,
    "fog": case_fog,
    "textured": case_textured,
    "frames": case_frames,
    "no_3d": case_no_3d,
    "loop_chain": case_loop_chain,
    "self_links": case_self_links,
    "dag": case_dag,
    "siblings": case_siblings,
    "bad_polygons": case_bad_polygons,
    "nan_inf": case_nan_inf,
}


def write_case(out, name):
    case = CASES[name]()
    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old.endswith(".m3f"):
            os.remove(os.path.join(folder, old))
    vrom = case.vrom
    m3frame.write_vrom(os.path.join(folder, m3frame.VROM_FILE), vrom)
    for f in case.frames:
        # A frame of its case's marked "no_vrom" comes without VROM.
        f["vrom_words"] = 0 if f.pop("no_vrom", False) else len(vrom)
        f["vrom_crc"] = m3frame.vrom_crc(vrom if f["vrom_words"] else [])
        m3frame.write(os.path.join(folder, m3frame.frame_name(f["serial"])), f)
    with open(os.path.join(folder, "case.json"), "w") as fh:
        json.dump({"columns": case.columns, "fill": case.fill, "scale": case.scale}, fh)
        fh.write("\n")
    return folder


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--out")
    p.add_argument("--case", action="append")
    p.add_argument("--list", action="store_true")
    a = p.parse_args(argv)
    if a.list:
        print("\n".join(CASES))
        return 0
    if not a.out:
        p.error("--out is needed")
    names = a.case or list(CASES)
    for n in names:
        if n not in CASES:
            p.error("no case named %r" % n)
    for n in names:
        write_case(a.out, n)
    print("m3scene: %d case(s) in %s" % (len(names), a.out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
