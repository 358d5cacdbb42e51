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
    def __init__(self, frames, columns=0, fill=0, scale=1):
        self.frames, self.columns, self.fill, self.scale = frames, columns, fill, scale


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
    "side_cleared": case_side_cleared,
    "uniform_edge": case_uniform_edge,
    "stretch": case_stretch,
    "wide_random": case_wide_random,
    "scroll_hold": case_scroll_hold,
    "textures": case_textures,
}


def write_case(out, name):
    case = CASES[name]()
    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old.endswith(".m3f"):
            os.remove(os.path.join(folder, old))
    vrom = array.array("I")
    m3frame.write_vrom(os.path.join(folder, m3frame.VROM_FILE), vrom)
    for f in case.frames:
        f["vrom_words"] = len(vrom)
        f["vrom_crc"] = m3frame.vrom_crc(vrom)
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
