#!/usr/bin/env python3
"""Reference composer of the Model 1/2 tile layers.

Builds seeded fixtures (tile, character, palette and colour-translation RAM,
and for some a framebuffer bank, overlay polygons or a light-gun sequence)
and predicts, from the hardware's rules alone, the two 496x384 surfaces the
video composes: the one behind the 3D picture, the one in front of it, and
the byte map of which category won each pixel.

It works pixel by pixel: for every destination pixel and every layer pass it
works out which layer and which source pixel of that layer's 512x512 map the
rules select, whether the window mask hides it, and whether its character
pixel and category let it draw. Nothing here follows how the emulator
chunks, caches or batches the same work.

Standard library only.

    tiles.py --out DIR             every fixture, one folder each
    tiles.py --out DIR --case NAME one fixture
    tiles.py --list                the fixture names

A fixture folder holds:
    fixture.txt   key/value lines (see write_fixture)
    tile.bin char.bin palette.bin xlat.bin [framebuffer.bin]
    below.rgba above.rgba  496x384 little-endian 32-bit pixels (R lowest)
    select.bin             496x384 bytes
    override.txt           light-gun sequences only
    expected.ppm           the picture, front over back over grey, to look at
"""

import argparse
import math
import os
import random
import struct
import sys
from concurrent.futures import ProcessPoolExecutor

W = 496
H = 384
INT_MIN = -(2 ** 31)

TILE_BYTES = 0x10000
CHAR_BYTES = 0x80000
PALETTE_WORDS = 0x2000
XLAT_WORDS = 0x6000


# ---------------------------------------------------------------------------
# Memories and the rules of the hardware


def read_word(data, index):
    """16-bit little-endian word `index` of a byte view, 0 past its end."""
    at = 2 * index
    if at + 1 >= len(data):
        return 0
    return data[at] | (data[at + 1] << 8)


def brightness_curve(value):
    a = min(value, 128)
    return [int(max(0.0, (i - a) * 255 / (255 - a))) for i in range(256)]


def make_pens(palette, xlat, brightness, direct):
    """0x1000 pens as (r, g, b) tuples; None where a pen keeps its start value."""
    lut = brightness_curve(brightness)
    n = min(len(palette), 0x1000)
    pens = [(0, 0, 0)] * 0x1000
    if direct:
        for i in range(n):
            w = palette[i]
            comps = []
            for c in (w & 31, (w >> 5) & 31, (w >> 10) & 31):
                v = (c << 3) | (c >> 2)
                if not (w & 0x8000):
                    v >>= 1
                comps.append(v)
            pens[i] = tuple(comps)
        return pens
    if not palette or not xlat:
        return pens

    def channel(table, comp):
        index = table + comp * 256 + 0x40
        return lut[xlat[index] & 0xFF] if index < len(xlat) else lut[0]

    for i in range(n):
        w = palette[i]
        pens[i] = (channel(0x0000, w & 31), channel(0x2000, (w >> 5) & 31),
                   channel(0x4000, (w >> 10) & 31))
    return pens


def rgba(rgb):
    r, g, b = rgb
    return r | (g << 8) | (b << 16) | 0xFF000000


class Layers:
    """The 512x512 maps of the four layers, row by row, built when needed."""

    def __init__(self, tile, char):
        self.tile = tile
        self.char = char
        self.rows = {}
        self.char_rows = {}

    def char_row(self, ch, y):
        key = (ch, y)
        got = self.char_rows.get(key)
        if got is None:
            base = 32 * ch + 4 * y
            # Each row is two little-endian words, pixels from the top nibble
            # of each word down.
            b = self.char[base:base + 4]
            got = (b[1] >> 4, b[1] & 15, b[0] >> 4, b[0] & 15,
                   b[3] >> 4, b[3] & 15, b[2] >> 4, b[2] & 15)
            self.char_rows[key] = got
        return got

    def row(self, layer, r):
        """(pen indices, flag bytes) of map row r of a layer."""
        key = (layer, r)
        got = self.rows.get(key)
        if got is not None:
            return got
        pens = []
        flags = []
        for cx in range(64):
            w = read_word(self.tile, layer * 0x1000 + (r >> 3) * 64 + cx)
            ch = w & 0x3FFF
            colour = (w >> 7) & 0xFF
            category = w >> 15
            if 32 * ch + 32 > len(self.char):
                # Never decoded: the caches start as pen 0, flag 0.
                pens.extend([0] * 8)
                flags.extend([0] * 8)
                continue
            values = self.char_row(ch, r & 7)
            pens.extend(colour * 16 + v for v in values)
            flags.extend((0x10 if v else 0) | category for v in values)
        got = (pens, flags)
        self.rows[key] = got
        return got


MASK_CACHE = {}


def mask_hidden(word):
    """128 booleans for one 128-pixel block: True where the mask word hides it."""
    got = MASK_CACHE.get(word)
    if got is None:
        got = [bool((word >> (15 - (x >> 3))) & 1) for x in range(128)]
        MASK_CACHE[word] = got
    return got


def layer_pass(tile, layers, pens, override, layer, category, opaque, y, row_px, row_sel):
    """One layer and category drawn over destination row y."""
    code = 2 * layer + category
    hword = read_word(tile, 0x5000 + layer)
    vword = read_word(tile, 0x5004 + layer)
    control = read_word(tile, 0x5004 if code < 4 else 0x5006) >> 8
    if vword & 0x8000:
        return  # disabled
    split = (control >> 5) & 3
    # Which layer each destination column shows, and whether the mask hides it.
    if split:
        if layer & 1:
            return  # the even layer draws the pair
        even = layer
        if hword & 0x8000:
            hpos = read_word(tile, 0x4000 + 0x200 * even + y)
        else:
            hpos = hword
        if split == 1:
            neg_v = -vword
            top = even if neg_v & 0x200 else even ^ 1
            s = neg_v & 0x1FF
            source_layers = [top if y < s else top ^ 1] * W
        else:
            c = min(hpos & 0x1FF, W)
            left = even if hpos & 0x200 else even ^ 1
            source_layers = [left] * c + [left ^ 1] * (W - c)
        hidden = [False] * W
    else:
        if hword & 0x8000:
            hpos = read_word(tile, 0x4000 + 0x200 * layer + y)
        else:
            hpos = hword
        source_layers = [layer] * W
        base = 0x6800 if code >= 4 else 0x6000
        hidden = []
        for k in range(4):
            m = 0 if (override and code < 4) else read_word(tile, base + 4 * y + k)
            if layer & 1:
                m = ~m & 0xFFFF
            hidden.extend(mask_hidden(m))
        hidden = hidden[:W]
    sy = (y + vword) & 0x1FF
    match = 0x10 | category
    cached = {}
    for x in range(W):
        if hidden[x]:
            continue
        src_layer = source_layers[x]
        row = cached.get(src_layer)
        if row is None:
            row = layers.row(src_layer, sy)
            cached[src_layer] = row
        sx = (x - hpos) & 0x1FF
        f = row[1][sx]
        if opaque or f == match:
            row_px[x] = pens[row[0][sx]]
            row_sel[x] = category


# --- single-precision arithmetic for the overlay polygons ---------------------

def f32(v):
    try:
        return struct.unpack('<f', struct.pack('<f', v))[0]
    except OverflowError:
        return math.copysign(math.inf, v)


def f32_from_bits(bits):
    return struct.unpack('<f', struct.pack('<I', bits))[0]


def to_int(v):
    if math.isnan(v) or math.isinf(v):
        return INT_MIN
    v = math.ceil(v)
    if v < INT_MIN or v >= 2 ** 31:
        return INT_MIN
    return v


def draw_overlay(above, polygons, shift, first, last):
    shift_f = f32(float(shift))
    for poly in polygons:
        count = poly['count']
        flat = poly['flat_color']
        if count < 3 or flat >= 0:
            continue
        fc = flat & 0xFFFFFFFF
        colour = ((fc >> 16) & 0xFF) | (fc & 0xFF00) | ((fc & 0xFF) << 16) | 0xFF000000
        stippled = bool(poly['flags'] & 0x8000)
        verts = poly['vertices'][:count]
        x0c, y0c, x1c, y1c = poly['clip']
        for y in range(max(first, y0c), min(y1c, last)):
            c = f32(y + 0.5)
            lo = 1e9
            hi = -1e9
            for i in range(count):
                xa, ya = verts[i]
                xb, yb = verts[(i + 1) % count]
                if (c >= ya) != (c >= yb):
                    t = f32(f32(xb - xa) * f32(c - ya))
                    t = f32(t / f32(yb - ya))
                    x = f32(f32(xa + t) - shift_f)
                    if x < lo:
                        lo = x
                    if x > hi:
                        hi = x
            lo = f32(lo)
            hi = f32(hi)
            start = to_int(f32(lo - 0.5))
            end = to_int(f32(hi - 0.5))
            start = max(start, max(0, x0c - shift))
            end = min(end, min(x1c - shift, W))
            for x in range(start, end):
                if stippled and not ((x ^ y) & 1):
                    continue
                i = y * W + x
                p = above[i]
                if (p >> 24) == 0 or ((p & 0xFF) <= 8 and ((p >> 8) & 0xFF) <= 8
                                      and ((p >> 16) & 0xFF) <= 8):
                    above[i] = colour


def compose(fx):
    """The three surfaces of a fixture: (below, above, select) flat lists."""
    tile = fx['tile'][:fx['tile_view_bytes']]
    layers = Layers(tile, fx['char'])
    pens = [rgba(p) for p in make_pens(fx['palette'], fx['xlat'], fx['brightness'],
                                       fx['direct_color'])]
    below = [0] * (W * H)
    above = [0] * (W * H)
    select = [0] * (W * H)
    first, last = fx['rows']
    first = max(first, 0)
    last = min(last, H)
    override = fx['window_override']
    for y in range(first, last):
        row_px = [0] * W
        row_sel = [0] * W
        if tile:
            for layer in (3, 2, 1, 0):
                layer_pass(tile, layers, pens, override, layer, 0, layer >= 2, y, row_px,
                           row_sel)
                layer_pass(tile, layers, pens, override, layer, 1, False, y, row_px, row_sel)
        at = y * W
        for x in range(W):
            if row_sel[x]:
                above[at + x] = row_px[x]
                select[at + x] = 1
            else:
                below[at + x] = row_px[x]
    if fx['polygons']:
        draw_overlay(above, fx['polygons'], fx['overlay_shift'], first, last)
    if fx.get('framebuffer') is not None:
        show_framebuffer(fx, below)
    return below, above, select


def show_framebuffer(fx, below):
    bank = fx['framebuffer']
    xlat = fx['xlat']
    lut = brightness_curve(fx['brightness'])
    x_off, y_off = fx['offsets']

    def channel(table, comp):
        index = table + comp * 256 + 0x40
        return lut[xlat[index] & 0xFF] if index < len(xlat) else lut[0]

    for y in range(H):
        for x in range(W):
            index = (y + 128 - y_off) * 512 + (x - x_off)
            w = bank[index] if 0 <= index < len(bank) else 0
            r = channel(0x0000, (w >> 5) & 31)
            g = channel(0x2000, (w >> 10) & 31)
            b = channel(0x4000, w & 31)
            below[y * W + x] = r | (g << 8) | (b << 16) | 0xFF000000


def override_sequence(frames):
    """Light-gun flash hiding: the override flag after each frame.

    frames: (enabled, port byte, window mask A full) per frame."""
    prev_pressed = 0
    counter = 0xFF
    prev_full = False
    out = []
    for enabled, port, full in frames:
        pressed = ~port & 3
        if pressed & ~prev_pressed:
            counter = 0
            n = 0
        else:
            if counter <= 2:
                counter += 1
            n = counter
        out.append(bool(enabled and full and not prev_full and n <= 2))
        prev_pressed = pressed
        prev_full = full
    return out


# ---------------------------------------------------------------------------
# Seeded scenes


def set_word(tile, index, value):
    tile[2 * index] = value & 0xFF
    tile[2 * index + 1] = (value >> 8) & 0xFF


def nibble_table(rng, clear_chance):
    """A byte translation that clears each nibble with the given chance."""
    table = bytearray(256)
    for b in range(256):
        hi, lo = b >> 4, b & 15
        if rng.random() < clear_chance:
            hi = 0
        elif hi == 0:
            hi = 1 + rng.randrange(15)
        if rng.random() < clear_chance:
            lo = 0
        elif lo == 0:
            lo = 1 + rng.randrange(15)
        table[b] = (hi << 4) | lo
    return bytes(table)


def base_scene(seed):
    """Random memories with enough shape to read a picture by eye.

    Layer L uses the colours L x 64 to L x 64 + 63, whose pens lean to one
    hue per layer (red, green, blue, yellow). A colour's low seven bits are
    also the character's top bits, so each layer draws from two quarters of
    character RAM, each quarter with its own share of transparent pixels.
    Name tables repeat a cell to the right now and then, making streaks.
    Everything else (the other translation columns, the high bytes) is
    noise, so a wrong bit shows."""
    rng = random.Random(seed)
    quarter = CHAR_BYTES // 4
    char = bytearray()
    for chance in (0.7, 0.35, 0.5, 0.15):
        char += rng.randbytes(quarter).translate(nibble_table(rng, chance))
    tile = bytearray(rng.randbytes(TILE_BYTES))
    for layer in range(4):
        word = 0
        for cell in range(0x1000):
            if cell % 64 == 0 or rng.random() < 0.55:
                colour = (layer << 6) | rng.getrandbits(6)
                category = 1 if rng.random() < 0.3 else 0
                word = (category << 15) | (colour << 7) | rng.getrandbits(7)
            set_word(tile, layer * 0x1000 + cell, word)
    hue = ((24, 31, 0, 9, 0, 9), (0, 9, 22, 31, 0, 9), (0, 9, 0, 12, 20, 31),
           (22, 31, 20, 31, 0, 8))
    palette = []
    for i in range(PALETTE_WORDS):
        r0, r1, g0, g1, b0, b1 = hue[(i >> 10) & 3]
        palette.append((rng.getrandbits(1) << 15) | rng.randint(r0, r1) |
                       (rng.randint(g0, g1) << 5) | (rng.randint(b0, b1) << 10))
    xlat = [rng.getrandbits(16) for _ in range(XLAT_WORDS)]
    for table in (0, 0x2000, 0x4000):
        for comp in range(32):
            # The column the tile pens read: a ramp, high byte still noise.
            xlat[table + comp * 256 + 0x40] = (rng.getrandbits(8) << 8) | (comp * 8 + 7)
    fx = {
        'rng': rng,
        'tile': tile,
        'char': bytes(char),
        'palette': palette,
        'xlat': xlat,
        'brightness': 40,
        'direct_color': False,
        'window_override': False,
        'rows': (0, H),
        'tile_view_bytes': TILE_BYTES,
        'overlay_shift': 0,
        'polygons': [],
        'framebuffer': None,
        'offsets': (84, 130),
        'override_frames': None,
    }
    # Every layer enabled, plain scroll, no split, masks clear; fixtures
    # change what they test.
    for layer in range(4):
        set_word(tile, 0x5000 + layer, rng.getrandbits(9) | (rng.getrandbits(1) << 9))
        set_word(tile, 0x5004 + layer, rng.getrandbits(9))
    set_masks(fx, 'a', 'clear')
    set_masks(fx, 'b', 'clear')
    return fx


def set_masks(fx, pair, kind):
    rng = fx['rng']
    base = 0x6000 if pair == 'a' else 0x6800
    for y in range(H):
        for k in range(4):
            if kind == 'clear':
                m = 0
            elif kind == 'full':
                m = 0xFFFF
            elif kind == 'random':
                m = rng.choice((0, 0xFFFF, 0x8000, 0x00FF, 0xF0F0, rng.getrandbits(16),
                                rng.getrandbits(16)))
            else:
                m = kind
            set_word(fx['tile'], base + 4 * y + k, m)


def set_row_scroll(fx, layer, on=True):
    tile = fx['tile']
    h = read_word(tile, 0x5000 + layer)
    set_word(tile, 0x5000 + layer, (h | 0x8000) if on else (h & 0x7FFF))


def set_split(fx, pair, mode):
    index = 0x5004 if pair == 'a' else 0x5006
    v = read_word(fx['tile'], index)
    set_word(fx['tile'], index, (v & ~0x6000) | (mode << 13))


def disable(fx, layer):
    v = read_word(fx['tile'], 0x5004 + layer)
    set_word(fx['tile'], 0x5004 + layer, v | 0x8000)


def polygon(vertices, colour, flags=0, clip=(0, 0, W, H)):
    return {
        'count': len(vertices),
        'flags': flags,
        'clip': clip,
        'flat_color': colour,
        'vertices': [(f32(x), f32(y)) for x, y in vertices],
    }


def fx_plain(seed):
    fx = base_scene(seed)
    set_masks(fx, 'a', 'random')
    set_masks(fx, 'b', 'random')
    return fx


def fx_row_scroll(seed):
    fx = fx_plain(seed)
    for layer in range(4):
        set_row_scroll(fx, layer)
    return fx


def fx_mixed_scroll(seed):
    fx = fx_plain(seed)
    set_row_scroll(fx, 1)
    set_row_scroll(fx, 2)
    return fx


def make_split(mode, row_scroll):
    def build(seed):
        fx = fx_plain(seed)
        set_split(fx, 'a', mode)
        set_split(fx, 'b', mode)
        if row_scroll:
            for layer in range(4):
                set_row_scroll(fx, layer)
        return fx
    return build


def fx_split1_v100(seed):
    fx = base_scene(seed)
    set_word(fx['tile'], 0x5004, 0x100)  # layer 0: V = 0x100, split mode from the word
    set_split(fx, 'a', 1)
    disable(fx, 2)
    return fx


def fx_split2_h3f0(seed):
    fx = base_scene(seed)
    set_word(fx['tile'], 0x5000, 0x3F0)
    set_split(fx, 'a', 2)
    set_word(fx['tile'], 0x5002, 0x0F0)
    set_split(fx, 'b', 3)
    return fx


def fx_mask_8000(seed):
    fx = base_scene(seed)
    set_masks(fx, 'a', 0x8000)
    set_masks(fx, 'b', 0x8000)
    return fx


def fx_masks(seed):
    fx = base_scene(seed)
    set_masks(fx, 'a', 'random')
    set_masks(fx, 'b', 'full')
    return fx


def fx_override(seed):
    fx = fx_plain(seed)
    fx['window_override'] = True
    return fx


def fx_disabled(seed):
    fx = fx_plain(seed)
    disable(fx, 0)
    disable(fx, 3)
    return fx


def fx_all_disabled(seed):
    fx = fx_plain(seed)
    for layer in range(4):
        disable(fx, layer)
    return fx


def fx_pair_b_clear(seed):
    # Only pair B, its mask clear: layer 2 covers the back surface, pen-0
    # pixels included, and hides layer 3.
    fx = base_scene(seed)
    disable(fx, 0)
    disable(fx, 1)
    return fx


def fx_categories(seed):
    # Layer 1 all category 0 and solid over layer 3 all category 1: layer
    # 3's front pixels end up behind and the front surface stays empty where
    # layer 1 draws.
    fx = base_scene(seed)
    rng = fx['rng']
    tile = fx['tile']
    for cell in range(0x1000):
        set_word(tile, 0x1000 + cell, rng.getrandbits(15))
        set_word(tile, 0x3000 + cell, 0x8000 | rng.getrandbits(15))
    disable(fx, 0)
    disable(fx, 2)
    # Layers 1 and 3 are window layers: full masks show them everywhere.
    set_masks(fx, 'a', 'full')
    set_masks(fx, 'b', 'full')
    return fx


def fx_short_view(seed):
    # A tile view that ends inside window mask A, halfway through a word:
    # that word and everything after it read 0.
    fx = fx_row_scroll(seed)
    set_masks(fx, 'a', 'random')
    fx['tile_view_bytes'] = 0xC101
    return fx


def fx_direct_colour(seed):
    fx = fx_plain(seed)
    fx['direct_color'] = True
    return fx


def fx_brightness(seed):
    fx = fx_mixed_scroll(seed)
    fx['brightness'] = 128
    return fx


def overlay_polygons(rng):
    polys = [
        # A plain quad.
        polygon([(40.25, 30.5), (200.75, 50.0), (180.0, 160.25), (30.5, 140.0)], -0x00FF3010),
        # Two corners: nothing.
        polygon([(10.0, 10.0), (300.0, 300.0)], -0x0000FF01),
        # A positive colour: nothing.
        polygon([(250.0, 20.0), (450.0, 40.0), (400.0, 120.0)], 0x00123456),
        # Stippled triangle over a clip rectangle.
        polygon([(220.5, 150.25), (480.0, 190.0), (300.0, 370.75)], -0x00102030,
                flags=0x8000, clip=(240, 160, 460, 340)),
        # A fan of eight corners, partly off the left edge.
        polygon([(-20.0, 200.0), (10.0, 180.0), (60.0, 185.0), (90.0, 220.0),
                 (85.0, 270.0), (50.0, 300.0), (0.0, 295.0), (-30.0, 250.0)], -0x00204080),
        # Huge and non-finite corners: spans saturate or vanish, no crash.
        polygon([(-1e30, 100.0), (1e30, 110.0), (0.0, 120.0)], -0x00F0F0F0),
        polygon([(float('nan'), 10.0), (100.0, 60.0), (20.0, 90.0)], -0x000F0F0F),
        polygon([(100.0, 320.0), (float('inf'), 330.0), (120.0, 380.0)], -0x00AAAAAA),
    ]
    for _ in range(6):
        cx, cy = rng.uniform(0, W), rng.uniform(0, H)
        pts = []
        for k in range(rng.randrange(3, 9)):
            ang = 2 * math.pi * k / 8 + rng.uniform(0, 0.5)
            r = rng.uniform(10, 60)
            pts.append((round((cx + r * math.cos(ang)) * 16) / 16,
                        round((cy + r * math.sin(ang)) * 16) / 16))
        flags = 0x8000 if rng.random() < 0.3 else 0
        polys.append(polygon(pts, -(1 + rng.getrandbits(24)), flags=flags))
    return polys


def fx_overlay(seed):
    # Model 1: direct colour, overlay polygons over a front surface of mixed
    # dark and bright pixels (the bright ones keep their colour).
    fx = fx_plain(seed)
    fx['direct_color'] = True
    fx['polygons'] = overlay_polygons(fx['rng'])
    return fx


def fx_overlay_shift(seed):
    fx = fx_overlay(seed)
    fx['overlay_shift'] = 37
    return fx


def fx_band(seed):
    fx = fx_overlay(seed)
    set_row_scroll(fx, 0)
    set_split(fx, 'b', 2)
    fx['rows'] = (37, 211)
    return fx


def fx_framebuffer(seed, offsets):
    fx = fx_plain(seed)
    rng = fx['rng']
    fx['framebuffer'] = [rng.getrandbits(16) for _ in range(0x40000)]
    fx['offsets'] = offsets
    return fx


def fx_override_sequence(seed):
    fx = fx_plain(seed)
    rng = random.Random(seed)
    frames = [
        (True, 0xFF, True),   # full before any press: never set
        (True, 0xFF, False),
        (True, 0xFE, True),   # new press, mask fills this frame: set
        (True, 0xFE, True),   # still full: not set again
        (True, 0xFF, False),
        (True, 0xFD, False),  # press of the other bit
        (True, 0xFD, False),
        (True, 0xFD, True),   # second frame after the press: set
        (True, 0xFF, False),
        (True, 0xFE, False),
        (True, 0xFE, False),
        (True, 0xFE, False),
        (True, 0xFE, True),   # third frame after: too late
        (False, 0xFF, False),
        (False, 0xFC, True),  # disabled: never
        (True, 0xFF, False),
    ]
    for _ in range(200):
        frames.append((rng.random() < 0.9, 0xFC | rng.getrandbits(2), rng.random() < 0.4))
    fx['override_frames'] = frames
    return fx


FIXTURES = {
    'plain': (101, fx_plain),
    'row_scroll': (102, fx_row_scroll),
    'mixed_scroll': (103, fx_mixed_scroll),
    'split1': (111, make_split(1, False)),
    'split2': (112, make_split(2, False)),
    'split3': (113, make_split(3, False)),
    'split1_row_scroll': (114, make_split(1, True)),
    'split2_row_scroll': (115, make_split(2, True)),
    'split3_row_scroll': (116, make_split(3, True)),
    'split1_v100': (117, fx_split1_v100),
    'split2_h3f0': (118, fx_split2_h3f0),
    'mask_8000': (121, fx_mask_8000),
    'masks': (122, fx_masks),
    'override': (123, fx_override),
    'disabled': (131, fx_disabled),
    'all_disabled': (132, fx_all_disabled),
    'pair_b_clear': (133, fx_pair_b_clear),
    'categories': (134, fx_categories),
    'short_view': (135, fx_short_view),
    'direct_colour': (141, fx_direct_colour),
    'brightness': (142, fx_brightness),
    'overlay': (151, fx_overlay),
    'overlay_shift': (152, fx_overlay_shift),
    'band': (153, fx_band),
    'framebuffer_default': (161, lambda s: fx_framebuffer(s, (84, 130))),
    'framebuffer_moved': (162, lambda s: fx_framebuffer(s, (-7, 300))),
    'override_sequence': (171, fx_override_sequence),
}


# ---------------------------------------------------------------------------
# Output


def words_le(values):
    return struct.pack('<%dH' % len(values), *values)


def pixels_le(values):
    return struct.pack('<%dI' % len(values), *values)


def write_ppm(path, below, above):
    grey = (0x40, 0x40, 0x40)
    out = bytearray()
    for b, a in zip(below, above):
        p = a if (a >> 24) else (b if (b >> 24) else None)
        if p is None:
            out += bytes(grey)
        else:
            out += bytes((p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF))
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (W, H))
        f.write(out)


def write_fixture(name, out_dir):
    seed, build = FIXTURES[name]
    fx = build(seed)
    folder = os.path.join(out_dir, name)
    os.makedirs(folder, exist_ok=True)

    def put(file, data):
        with open(os.path.join(folder, file), 'wb') as f:
            f.write(data)

    put('tile.bin', bytes(fx['tile']))
    put('char.bin', fx['char'])
    put('palette.bin', words_le(fx['palette']))
    put('xlat.bin', words_le(fx['xlat']))
    lines = [
        'brightness %d' % fx['brightness'],
        'direct_color %d' % int(fx['direct_color']),
        'window_override %d' % int(fx['window_override']),
        'rows %d %d' % fx['rows'],
        'tile_view_bytes %d' % fx['tile_view_bytes'],
        'overlay_shift %d' % fx['overlay_shift'],
        'offsets %d %d' % fx['offsets'],
    ]
    for poly in fx['polygons']:
        bits = ' '.join('%08x %08x' % (struct.unpack('<I', struct.pack('<f', x))[0],
                                       struct.unpack('<I', struct.pack('<f', y))[0])
                        for x, y in poly['vertices'])
        lines.append('polygon %d %d %d %d %d %d %d %s' % (
            poly['count'], poly['flags'], *poly['clip'], poly['flat_color'], bits))
    if fx['framebuffer'] is not None:
        put('framebuffer.bin', words_le(fx['framebuffer']))
        lines.append('framebuffer 1')
    if fx['override_frames'] is not None:
        expected = override_sequence(fx['override_frames'])
        put('override.txt', ''.join('%d %d %d %d\n' % (int(e), p, int(f), int(x))
                                    for (e, p, f), x in zip(fx['override_frames'],
                                                            expected)).encode())
        lines.append('override_sequence 1')
    below, above, select = compose(fx)
    put('below.rgba', pixels_le(below))
    put('above.rgba', pixels_le(above))
    put('select.bin', bytes(select))
    write_ppm(os.path.join(folder, 'expected.ppm'), below, above)
    # Written last: a folder with this file is complete.
    put('fixture.txt', ('\n'.join(lines) + '\n').encode())
    return name


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--out', help='folder to write fixtures into')
    parser.add_argument('--case', action='append', help='only this fixture (repeatable)')
    parser.add_argument('--list', action='store_true', help='print the fixture names')
    parser.add_argument('--jobs', type=int, default=min(8, os.cpu_count() or 1))
    args = parser.parse_args(argv)
    if args.list:
        print('\n'.join(FIXTURES))
        return 0
    if not args.out:
        parser.error('--out is required')
    names = args.case or list(FIXTURES)
    for name in names:
        if name not in FIXTURES:
            parser.error('no fixture named %r' % name)
    os.makedirs(args.out, exist_ok=True)
    if len(names) == 1 or args.jobs <= 1:
        for name in names:
            write_fixture(name, args.out)
    else:
        with ProcessPoolExecutor(max_workers=args.jobs) as pool:
            list(pool.map(write_fixture, names, [args.out] * len(names)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
