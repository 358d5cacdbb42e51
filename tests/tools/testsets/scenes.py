"""The Model 2 scene sets (tv2a_scene, tv2o_scene ...): a scene a game would
draw, built here and predicted here.

Every frame the main program copies the frame's block of the scene stream
into the coprocessor's input FIFO: per object its model in the coprocessor's
data ROM, its texture header, its LOD word, its 3 x 4 matrix (model to eye,
the focal length folded into z), the light and the eye in model space and
two culling bounds. The coprocessor program takes each object it does not
reject, transforms the corners of its triangle strips, lights each triangle
(the light's dot product with the face normal, an ambient term and a fog
term that falls with depth), marks triangles that face away and writes the
strips as direct-polygon commands into display-list RAM, for the geometrizer
to clip, sort and hand to the renderer at the next vertical blank. The tile
layers scroll row by row, written by the vertical-blank handler; the sound
board plays a chord of SCSP voices.

The scene: a textured ground grid, six lattice rings (textures with holes),
six striped balls and five stippled glass tubes on seeded paths, over a sky
layer and under a banner layer, looping every 600 frames.

The predicted picture of frame k takes the transform maths in the order the
coprocessor does it (every operation rounded to a single), then the
geometrizer's reference (geo.py), the tile layers' (tiles.py) and the
software renderer's (raster.py). Standard library only.
"""
import math
import os
import random
import struct
import sys
from concurrent.futures import ProcessPoolExecutor
from functools import lru_cache

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "picref"))
import geo  # noqa: E402
import pict  # noqa: E402
import raster  # noqa: E402
import tiles  # noqa: E402

W, H = 496, 384
FRAMES = 600
PICTURED = (100, 300, 599)
SEED = 6601
CENTRE = (248, 192)
FOCAL = 320.0  # pixels per unit of x / z

TILE_RAM = 0x1000000
CHAR_RAM = 0x1080000
PALETTE_RAM = 0x1800000
XLAT_RAM = 0x1810000
LIST_RAM = 0x900000

# The display list: a window and the z-sort reference at word 0, then what
# the coprocessor writes from word LIST_BODY on.
LIST_BODY = 9
Z_SORT_REF = 1.0

# Coprocessor data ROM: constants at word 0 (the polygon command, the end
# of the list, zero), then the models.
COMMAND_WORD = 2 << 23
END_WORD = 15 << 23
ROM_CONSTANTS = [COMMAND_WORD, END_WORD, 0]

# Polygon header flags of the triangles (Part of the rasterizer's word):
# triangle, nearest-corner sort; links alternate 3 and 1 along a strip.
DOUBLE_SIDED = 1 << 17


def f32(x):
    return geo.f32(x)


def bits(x):
    return struct.unpack("<I", struct.pack("<f", f32(x)))[0]


def from_bits(u):
    return struct.unpack("<f", struct.pack("<I", u & 0xFFFFFFFF))[0]


def round_away(v):
    """Float to integer, halves away from zero (the TGP's mode 1)."""
    r = math.floor(abs(v) + 0.5)
    return int(math.copysign(r, v))


# ---------------------------------------------------------------------------
# Textures: 4-bit texels in the two sheets, each with its mip levels where
# the hardware looks for them.

TEXTURED, TRANSLUCENT, STIPPLED = 0x4000, 0x2000, 0x8000
SEAM_U, SEAM_V, MIRROR_U, MIRROR_V, MICRO = 0x40, 0x80, 0x100, 0x200, 0x1000


def texel_address(x, y):
    """(word, shift) of texel (x, y) of a sheet (2048 x 1024 texels, the
    right half stored 1024 rows down, 4 x 2 texels a word)."""
    if x >= 1024:
        x -= 1024
        y ^= 1024
    p = (y >> 1) * 512 + (x >> 1)
    shift = (16 if p & 1 else 0) + (0 if y & 1 else 8) + (0 if x & 1 else 4)
    return p >> 1, shift


def put_texels(sheet, ox, oy, rows):
    for j, row in enumerate(rows):
        for i, v in enumerate(row):
            word, shift = texel_address(ox + i, oy + j)
            sheet[word] = (sheet[word] & ~(15 << shift)) | ((v & 15) << shift)


def level_origin(o, level, span):
    """Where level `level` of a texture at origin o sits (span 2048 across,
    1024 down): the board's own rule."""
    return (((o - span) & 0xFFFFFFFF) >> level) & (span - 1)


def downsample(rows, holes):
    """The next mip level: 2 x 2 means, a hole where most of the four are."""
    out = []
    for j in range(0, len(rows), 2):
        line = []
        for i in range(0, len(rows[0]), 2):
            quad = [rows[j][i], rows[j][i + 1], rows[j + 1][i], rows[j + 1][i + 1]]
            if holes and sum(1 for v in quad if v == 15) >= 2:
                line.append(15)
                continue
            solid = [v for v in quad if not (holes and v == 15)]
            line.append(min(14 if holes else 15, (sum(solid) + len(solid) // 2) // len(solid)))
        out.append(line)
    return out


class Texture:
    def __init__(self, name, ox, oy, width, height, flags, pattern, holes=False):
        self.name, self.ox, self.oy = name, ox, oy
        self.width, self.height, self.flags = width, height, flags
        self.rows = [[pattern(i, j) for i in range(width)] for j in range(height)]
        self.holes = holes

    def size_bits(self):
        return (int(math.log2(self.width)) - 5) | ((int(math.log2(self.height)) - 5) << 3)

    def word(self, micro=(0, 0)):
        """The header's texture word: origin, sheet 0, microtexture place."""
        return (self.ox // 32) | ((self.oy // 32) << 6) | (micro[0] << 13) | (micro[1] << 14)

    def place(self, sheets):
        rows = self.rows
        levels = int(math.log2(min(self.width, self.height))) - 1
        for level in range(levels + 1):
            sheet = sheets[level % 2]
            put_texels(sheet, level_origin(self.ox, level, 2048) if level else self.ox,
                       level_origin(self.oy, level, 1024) if level else self.oy, rows)
            if level < levels:
                rows = downsample(rows, self.holes)


def stone(i, j):
    edge = (i % 16 == 0) or (j % 16 == 0) or ((i + (8 if (j // 16) % 2 else 0)) % 32 == 0)
    return 2 if edge else 8 + ((i * 7 + j * 13) // 5) % 5


def lattice(i, j):
    a, b = i % 16, j % 16
    if a < 3 or b < 3:
        return 13
    if 6 <= a <= 9 and 6 <= b <= 9:
        return 9
    return 15  # a hole


def stripes(i, j):
    return 4 + ((i // 4 + j // 8) % 2) * 9 + (1 if (i + j) % 8 == 0 else 0)


def rings(i, j):
    return 3 + int(math.hypot(i - 16, j - 32) / 3) % 10


def glass(i, j):
    return 10 + ((i + j) // 4) % 4


def grain(i, j):
    return 6 + ((i * 5 + j * 3) % 7)


@lru_cache(maxsize=None)
def textures():
    micro = Texture("grain", 0, 0, 128, 128, 0, grain)
    return micro, [
        Texture("stone", 256, 0, 64, 64, TEXTURED | SEAM_U | SEAM_V | MICRO | (1 << 10), stone),
        Texture("lattice", 320, 0, 32, 32, TEXTURED | TRANSLUCENT | SEAM_U | SEAM_V, lattice,
                holes=True),
        Texture("stripes", 384, 0, 64, 32, TEXTURED | MIRROR_U | SEAM_V, stripes),
        Texture("rings", 448, 0, 32, 64, TEXTURED | SEAM_U | MIRROR_V, rings),
        Texture("glass", 512, 0, 32, 32, TEXTURED | STIPPLED | SEAM_U | SEAM_V, glass),
    ]


def sheets(words):
    micro, texs = textures()
    out = [[0] * words, [0] * words]
    # The microtexture is read from the other sheet at its own corner.
    put_texels(out[1], 0, 0, micro.rows)
    for t in texs:
        t.place(out)
    return out


# Tone curves (128 bytes each): texel intensity / 2 in, 0-63 out.
TONES = [
    [k // 2 for k in range(128)],
    [min(63, (k * 5) // 8) for k in range(128)],
    [min(63, 12 + k // 3) for k in range(128)],
    [min(63, (k * k) // 180) for k in range(128)],
]


def luma_bytes(size):
    out = bytearray(size)
    for n, curve in enumerate(TONES):
        out[n * 128:n * 128 + 128] = bytes(curve)
    return bytes(out)


# ---------------------------------------------------------------------------
# Colours: polygon palette entries (4096 + n) and colour tables that fade
# each component from the fog colour (column 0) to itself (column 63).

FOG = (40, 52, 76)  # 8-bit fog colour
POLY_COLOURS = {1: (22, 18, 12), 2: (30, 20, 6), 3: (8, 26, 30), 4: (28, 10, 24),
                5: (12, 30, 14), 6: (26, 28, 30)}


def palette_word(rgb):
    r, g, b = rgb
    return (b << 10) | (g << 5) | r


# Tile colours: pens 16c .. 16c + 15.
SKY_COLOUR, HILL_COLOUR, BANNER_COLOUR = 1, 2, 3


def tile_pens():
    pens = {0: (4, 6, 12)}
    for k in range(16):
        pens[16 * SKY_COLOUR + k] = (2 + k // 2, 4 + k, 12 + k)
        pens[16 * HILL_COLOUR + k] = (3 + k // 3, 8 + k // 2, 5 + k // 4)
        pens[16 * BANNER_COLOUR + k] = (31 - k, 20 + k // 2, 2 + k)
    return pens


def palette():
    p = [0] * 0x2000
    for index, rgb in tile_pens().items():
        p[index] = palette_word(rgb)
    for n, rgb in POLY_COLOURS.items():
        p[4096 + n] = palette_word(rgb)
    return p


def xlat():
    x = [0] * 0x6000
    for rgb in tile_pens().values():
        for table, c in enumerate(rgb):
            x[table * 0x2000 + c * 256 + 0x40] = c * 8 + 7
    for rgb in POLY_COLOURS.values():
        for table, c in enumerate(rgb):
            full = c * 8 + 7
            for col in range(64):
                x[table * 0x2000 + c * 256 + col] = FOG[table] + (full - FOG[table]) * col // 63
    return x


def xlat_blocks():
    """(first index, count) of the colour-table runs the scene sets."""
    runs = set()
    for rgb in tile_pens().values():
        for table, c in enumerate(rgb):
            runs.add((table * 0x2000 + c * 256 + 0x40, 1))
    for rgb in POLY_COLOURS.values():
        for table, c in enumerate(rgb):
            runs.add((table * 0x2000 + c * 256, 64))
    return sorted(runs)


# ---------------------------------------------------------------------------
# Tile layers: layer 2 a sky with hills behind the 3D picture, layer 0 two
# banner bands in front of it; both scroll row by row.

def char_bytes(rows):
    out = bytearray()
    for row in rows:
        v = row
        out += bytes([(v[2] << 4) | v[3], (v[0] << 4) | v[1], (v[6] << 4) | v[7], (v[4] << 4) | v[5]])
    return bytes(out)


def tile_word(colour, pattern, category=0):
    return (category << 15) | (colour << 7) | pattern


@lru_cache(maxsize=None)
def characters():
    """{character number: 8 rows of 8 pixels}; number = colour x 128 + k."""
    chars = {}
    for k in range(8):  # sky bands, darker to lighter
        chars[SKY_COLOUR * 128 + 1 + k] = [[1 + 2 * k] * 8 for _ in range(8)]
    chars[SKY_COLOUR * 128 + 9] = [[15 if (x, y) in ((2, 3), (6, 6)) else 1 for x in range(8)]
                                   for y in range(8)]
    for k in range(4):  # hill slopes
        chars[HILL_COLOUR * 128 + 1 + k] = [[(4 + k * 3) if x + y * (k + 1) // 2 >= 7 - k else 0
                                             for x in range(8)] for y in range(8)]
    chars[HILL_COLOUR * 128 + 5] = [[6 + ((x + y) % 3) for x in range(8)] for y in range(8)]
    for k in range(6):  # banner letters and frame
        chars[BANNER_COLOUR * 128 + 1 + k] = [[(3 + 2 * k) if ((x * (k + 2) + y * 3) % 7) < 4 else 0
                                               for x in range(8)] for y in range(8)]
    chars[BANNER_COLOUR * 128 + 7] = [[14 if y in (0, 7) else 0 for x in range(8)] for y in range(8)]
    return chars


@lru_cache(maxsize=None)
def tile_maps():
    """The two layers' name tables (64 x 64 words each), seeded."""
    rng = random.Random(SEED + 1)
    sky = [0] * 4096
    for y in range(64):
        for x in range(64):
            if y < 24:
                band = min(7, y // 3)
                pattern = 9 if rng.random() < 0.08 else 1 + band
                sky[y * 64 + x] = tile_word(SKY_COLOUR, pattern)
            else:
                sky[y * 64 + x] = tile_word(HILL_COLOUR, 5)
    for x in range(64):
        top = 20 + int(3 * math.sin(x * 0.4) + 2 * math.sin(x * 1.3))
        for y in range(top, 24):
            sky[y * 64 + x] = tile_word(HILL_COLOUR, 5 if y > top else 1 + (x % 4))
    banner = [0] * 4096
    for y in list(range(0, 3)) + list(range(45, 48)):
        for x in range(64):
            edge = y in (0, 47)
            banner[y * 64 + x] = tile_word(BANNER_COLOUR, 7 if edge else 1 + rng.randrange(6),
                                           category=1)
    return sky, banner


# Row scroll: h(layer, y, t) = (t x speed[y] + wave[(y + t) & 255]) & 0x1FF.
@lru_cache(maxsize=None)
def scroll_tables():
    sky_speed = [1 + (y // 96) for y in range(H)]
    sky_wave = [int(6 * math.sin(2 * math.pi * k / 256)) & 0xFFFF for k in range(256)]
    ban_speed = [(2 if y >= 192 else 0) for y in range(H)]
    ban_wave = [int(3 * math.sin(2 * math.pi * k / 64)) & 0xFFFF for k in range(256)]
    return {2: (sky_speed, sky_wave), 0: (ban_speed, ban_wave)}


def row_scroll(layer, y, t):
    speed, wave = scroll_tables()[layer]
    return (t * speed[y] + wave[(y + t) & 255]) & 0x1FF


def tile_ram(t):
    tile = bytearray(0x10000)
    sky, banner = tile_maps()
    for i, w in enumerate(banner):
        tiles.set_word(tile, i, w)
    for i, w in enumerate(sky):
        tiles.set_word(tile, 0x2000 + i, w)
    for layer in (0, 2):
        tiles.set_word(tile, 0x5000 + layer, 0x8000)
        for y in range(H):
            tiles.set_word(tile, 0x4000 + 0x200 * layer + y, row_scroll(layer, y, t))
    tiles.set_word(tile, 0x5004 + 1, 0x8000)
    tiles.set_word(tile, 0x5004 + 3, 0x8000)
    return tile


@lru_cache(maxsize=None)
def char_ram():
    char = bytearray(0x80000)
    for number, rows in characters().items():
        char[number * 32:number * 32 + 32] = char_bytes(rows)
    return bytes(char)


# ---------------------------------------------------------------------------
# Models: triangle strips in model space.

class Strip:
    """A strip of triangles: two start corners, then per triangle its third
    corner, face normal and plane offset; corners carry (u, v) in texels."""

    def __init__(self, start, triangles):
        self.start = start          # two (x, y, z, u, v)
        self.triangles = triangles  # (corner, normal, offset, header)


def face(a, b, c, outward):
    ux, uy, uz = b[0] - a[0], b[1] - a[1], b[2] - a[2]
    vx, vy, vz = c[0] - a[0], c[1] - a[1], c[2] - a[2]
    n = (uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx)
    length = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2)
    if length == 0:
        n = outward
        length = math.sqrt(sum(v * v for v in n))
    n = tuple(v / length for v in n)
    if sum(n[k] * outward[k] for k in range(3)) < 0:
        n = tuple(-v for v in n)
    centre = [(a[k] + b[k] + c[k]) / 3 for k in range(3)]
    return tuple(f32(v) for v in n), f32(sum(n[k] * centre[k] for k in range(3)))


def grid_strips(point, outward, columns, rows, flags):
    """Strips over a grid of (columns + 1) x (rows + 1) points: point(i, j)
    gives (x, y, z, u, v), outward(i, j, x, y, z) the outer side."""
    strips = []
    for j in range(rows):
        seq = []
        for i in range(columns + 1):
            seq.append(point(i, j))
            seq.append(point(i, j + 1))
        tris = []
        for k in range(2, len(seq)):
            a, b, c = seq[k - 2], seq[k - 1], seq[k]
            mid = [(a[m] + b[m] + c[m]) / 3 for m in range(3)]
            n, w = face(a, b, c, outward(*mid))
            link = 3 if (k % 2 == 0) else 1
            tris.append((c, n, w, flags | 2 | (link << 8) | (1 << 10)))
        strips.append(Strip((seq[0], seq[1]), tris))
    return strips


def torus(R, r, columns, rows):
    def point(i, j):
        a = 2 * math.pi * i / columns
        b = 2 * math.pi * j / rows
        x = (R + r * math.cos(b)) * math.cos(a)
        z = (R + r * math.cos(b)) * math.sin(a)
        y = r * math.sin(b)
        return (x, y, z, i * 16.0, j * 16.0)

    def outward(x, y, z):
        d = math.hypot(x, z)
        return (x - R * x / d, y, z - R * z / d)
    return grid_strips(point, outward, columns, rows, 0)


def ball(radius, columns, rows):
    def point(i, j):
        a = 2 * math.pi * i / columns
        b = math.pi * (j / rows - 0.5)
        return (radius * math.cos(b) * math.cos(a), radius * math.sin(b),
                radius * math.cos(b) * math.sin(a), i * 16.0, j * 16.0)
    return grid_strips(point, lambda x, y, z: (x, y, z), columns, rows, 0)


def tube(radius, height, columns, rows):
    def point(i, j):
        a = 2 * math.pi * i / columns
        return (radius * math.cos(a), height * (j / rows - 0.5), radius * math.sin(a),
                i * 8.0, j * 16.0)
    return grid_strips(point, lambda x, y, z: (x, 0.0, z), columns, rows, DOUBLE_SIDED)


def ground(size, columns, rows):
    def point(i, j):
        return (size * (i / columns - 0.5), 0.0, size * (j / rows - 0.5), i * 24.0, j * 24.0)
    return grid_strips(point, lambda x, y, z: (0.0, 1.0, 0.0), columns, rows, 0)


MODELS = {
    "ground": lambda: ground(640.0, 32, 9),
    "ring": lambda: torus(34.0, 11.0, 16, 6),
    "ball": lambda: ball(26.0, 12, 8),
    "tube": lambda: tube(16.0, 70.0, 16, 2),
}


@lru_cache(maxsize=None)
def model_rom():
    """The coprocessor's data ROM (32-bit words) and the texture-coordinate
    ROM part (16-bit words): {model: (ROM address, strips)} and the uv
    words. A model: its strip count, then per strip the triangle count, its
    coordinate pointer and its two start corners, then per triangle its
    header, minus the plane offset, the normal and the third corner."""
    # The models from word MODELS_BASE on: the TGPx4 reads the data ROM as
    # the part of its RAM A space above its internal RAM.
    rom = list(ROM_CONSTANTS) + [0] * (MODELS_BASE - len(ROM_CONSTANTS))
    uv = []
    placed = {}
    for name in sorted(MODELS):
        strips = MODELS[name]()
        placed[name] = (len(rom), strips)
        rom.append(len(strips))
        for s in strips:
            rom += [len(s.triangles), UV_BASE + len(uv)]
            for c in s.start:
                rom += [bits(c[0]), bits(c[1]), bits(c[2])]
            first, second = s.start
            for c, n, w, header in s.triangles:
                rom += [header, bits(-w), bits(n[0]), bits(n[1]), bits(n[2]),
                        bits(c[0]), bits(c[1]), bits(c[2])]
                # Texture points of the corners as the rasterizer takes
                # them: second, first, third; (v, u) in eighths of a texel.
                for corner in (second, first, c):
                    uv += [int(corner[4] * 8) & 0xFFFF, int(corner[3] * 8) & 0xFFFF]
                if (header >> 8) & 3 == 1:
                    second = c
                else:
                    first = c
    return [b & 0xFFFFFFFF for b in rom], uv, placed


# The texture-parameter ROM: texture headers (four words each) at 0, the
# texture coordinates from UV_BASE.
MODELS_BASE = 0x400
UV_BASE = 0x100


# Objects: (model, texture, colour, tone, LOD value).
OBJECTS = ([("ground", "stone", 1, 0, 2.0)] +
           [("ring", "lattice", 2, 1, 1.0)] * 6 +
           [("ball", "stripes" if k % 2 else "rings", 3 + k % 2, 2 + k % 2, 1.0) for k in range(6)] +
           [("tube", "glass", 6, 0, 1.0)] * 5)


@lru_cache(maxsize=None)
def header_table():
    """The texture headers in the parameter ROM, one per object kind:
    {(texture, colour, tone): 16-bit word address} and the words."""
    micro, texs = textures()
    by_name = {t.name: t for t in texs}
    table, words = {}, []
    for _, tex, colour, tone, _ in OBJECTS:
        key = (tex, colour, tone)
        if key in table:
            continue
        t = by_name[tex]
        table[key] = len(words)
        words += [t.flags | t.size_bits(), tone, t.word(), colour << 6]
    return table, words


@lru_cache(maxsize=None)
def param_rom():
    _, uv, _ = model_rom()
    _, headers = header_table()
    words = headers + [0] * (UV_BASE - len(headers)) + uv
    size = 1
    while size < len(words):
        size *= 2
    return words + [0] * (size - len(words))


@lru_cache(maxsize=None)
def data_rom():
    rom, _, _ = model_rom()
    size = 1
    while size < len(rom):
        size *= 2
    return rom + [0] * (size - len(rom))


# ---------------------------------------------------------------------------
# Paths: seeded Lissajous curves in world space; the camera drifts.

def rotation(yaw, pitch, roll):
    cy, sy = math.cos(yaw), math.sin(yaw)
    cp, sp = math.cos(pitch), math.sin(pitch)
    cr, sr = math.cos(roll), math.sin(roll)
    ry = [[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]]
    rx = [[1, 0, 0], [0, cp, -sp], [0, sp, cp]]
    rz = [[cr, -sr, 0], [sr, cr, 0], [0, 0, 1]]
    return matmul(ry, matmul(rx, rz))


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def transpose(a):
    return [[a[j][i] for j in range(3)] for i in range(3)]


def apply(m, v):
    return [sum(m[i][k] * v[k] for k in range(3)) for i in range(3)]


@lru_cache(maxsize=None)
def path_parameters():
    rng = random.Random(SEED)
    params = []
    for k, obj in enumerate(OBJECTS):
        if obj[0] == "ground":
            params.append(None)
            continue
        params.append({
            "centre": (rng.uniform(-90, 90), rng.uniform(0, 70), rng.uniform(330, 560)),
            "amp": (rng.uniform(40, 90), rng.uniform(8, 40), rng.uniform(60, 200)),
            "freq": (rng.choice((1, 2, 3)), rng.choice((1, 2, 3, 4)), rng.choice((1, 2))),
            "phase": (rng.uniform(0, 2 * math.pi), rng.uniform(0, 2 * math.pi),
                      rng.uniform(0, 2 * math.pi)),
            "spin": (rng.choice((-2, -1, 1, 2)), rng.choice((-1, 1)), rng.choice((-1, 0, 1))),
            "tilt": rng.uniform(-0.8, 0.8),
        })
    return params


LIGHT = (0.45, 0.8, -0.4)   # towards the light, world space
AMBIENT = 112.0
DIFFUSE = 118.0
FOG_K = 32.0                # light lost per unit of eye z / focal


def camera(t):
    """World-to-eye rotation and the eye's world position at frame t."""
    a = 2 * math.pi * t / FRAMES
    eye = (60.0 * math.sin(a), 150.0 + 20.0 * math.sin(2 * a), -40.0 + 30.0 * math.cos(a))
    yaw = 0.18 * math.sin(a)
    pitch = 0.32
    # Eye axes: x right, y up, z forward; world-to-eye = transpose of the
    # camera's own rotation.
    return transpose(rotation(yaw, pitch, 0.0)), eye


def object_pose(k, t):
    p = path_parameters()[k]
    if p is None:
        return [[1, 0, 0], [0, 1, 0], [0, 0, 1]], (0.0, -20.0, 560.0)
    a = 2 * math.pi * t / FRAMES
    pos = tuple(p["centre"][i] + p["amp"][i] * math.sin(p["freq"][i] * a + p["phase"][i])
                for i in range(3))
    s = p["spin"]
    rot = rotation(s[0] * a + p["phase"][0], p["tilt"] + 0.3 * s[1] * math.sin(a), s[2] * a)
    return rot, pos


MODEL_RADIUS = {"ground": 460.0, "ring": 46.0, "ball": 27.0, "tube": 42.0}


def object_block(k, t, placed, headers):
    """The 23 words the coprocessor takes for object k at frame t."""
    model, tex, colour, tone, lod = OBJECTS[k]
    rot, pos = object_pose(k, t)
    view, eye = camera(t)
    # Model to eye: x' = V (R x + p - e); z scaled by 1 / FOCAL so that the
    # geometrizer's x / z is in pixels.
    r = matmul(view, rot)
    tr = apply(view, [pos[i] - eye[i] for i in range(3)])
    scale = (1.0, 1.0, 1.0 / FOCAL)
    m = [0.0] * 12
    for col in range(3):
        for row in range(3):
            m[col * 3 + row] = r[row][col] * scale[row]
    for row in range(3):
        m[9 + row] = tr[row] * scale[row]
    # The light and the eye in model space.
    light_world = [v / math.sqrt(sum(c * c for c in LIGHT)) for v in LIGHT]
    light = [DIFFUSE * v for v in apply(transpose(rot), light_world)]
    eye_model = apply(transpose(rot), [eye[i] - pos[i] for i in range(3)])
    radius = MODEL_RADIUS[model]
    near = -1.0 if model == "ground" else (radius + 40.0) / FOCAL
    words = [placed[model][0], headers[(tex, colour, tone)], bits(lod)]
    words += [bits(v) for v in m] + [bits(v) for v in light] + [bits(v) for v in eye_model]
    words += [bits(near), bits(radius)]
    return words


STREAM_HEAD = 5  # count, ambient, fog factor, 256.0, half width


def frame_stream(t):
    """The words the main program sends the coprocessor for frame t."""
    _, _, placed = model_rom()
    headers, _ = header_table()
    words = [len(OBJECTS), bits(AMBIENT), bits(FOG_K), bits(256.0), bits(248.0)]
    for k in range(len(OBJECTS)):
        words += object_block(k, t, placed, headers)
    return words


# ---------------------------------------------------------------------------
# The coprocessor's maths, operation by operation, each rounded to a single.

def mul(a, b):
    return f32(a * b)


def add(a, b):
    return f32(a + b)


def transform(m, v):
    x, y, z = v
    out = []
    for row in range(3):
        d = add(m[9 + row], mul(m[row], x))
        d = add(d, mul(m[3 + row], y))
        d = add(d, mul(m[6 + row], z))
        out.append(d)
    return out


def display_list(stream, to_int="nearest", back="negative"):
    """The display list words the coprocessor writes from LIST_BODY on, and
    how many triangles it sent. `to_int` is how the coprocessor makes the
    light an integer: "nearest" (halves away from zero, the TGP's mode 1)
    or "truncate" (toward zero); `back` how it tells a triangle facing away:
    "negative" (s below zero) or "sign" (the sign bit of s)."""
    f = [from_bits(w) for w in stream]
    count = stream[0]
    amb, fog_k, two56, half_width = f[1], f[2], f[3], f[4]
    rom = data_rom()
    rf = [from_bits(w) for w in rom]
    out = []
    sent = 0
    for k in range(count):
        b = 5 + 23 * k
        mesh, hdr, lod = stream[b], stream[b + 1], stream[b + 2]
        m = f[b + 3:b + 15]
        light = f[b + 15:b + 18]
        eye = f[b + 18:b + 21]
        near, radius = f[b + 21], f[b + 22]
        # Whole objects behind the near bound or beside the picture are left out.
        if add(m[11], -near) < 0:
            continue
        d = add(abs(m[9]), -radius)
        if add(d, -mul(half_width, m[11])) >= 0:
            continue
        at = mesh
        strips = rom[at]
        at += 1
        for _ in range(strips):
            tris, uvp = rom[at], rom[at + 1]
            at += 2
            out += [COMMAND_WORD, uvp, hdr]
            for _ in range(2):
                out += [bits(v) for v in transform(m, rf[at:at + 3])]
                at += 3
            for _ in range(tris):
                header = rom[at]
                minus_w = rf[at + 1]
                n = rf[at + 2:at + 5]
                corner = transform(m, rf[at + 5:at + 8])
                at += 8
                s = add(minus_w, mul(eye[0], n[0]))
                s = add(mul(eye[1], n[1]), s)
                s = add(mul(eye[2], n[2]), s)
                d = mul(light[0], n[0])
                d = add(mul(light[1], n[1]), d)
                d = add(mul(light[2], n[2]), d)
                i = add(amb, abs(d))
                i = add(i, -mul(fog_k, corner[2]))
                away = s < 0 if back == "negative" else bits(s) >> 31 == 1
                if away:
                    i = add(two56, i)
                level = round_away(i) if to_int == "nearest" else int(i)
                if not 0 <= level <= 511 or (level > 255) != away:
                    raise SystemExit("scenes: light %r out of range" % i)
                out += [header, (level << 23) & 0xFFFFFFFF, lod]
                out += [bits(v) for v in corner]
                sent += 1
            out.append(0)
    out.append(END_WORD)
    return out, sent


def window_words():
    def pack(a, b):
        return ((a & 0xFFF) << 16) | (b & 0xFFF)
    return [3 << 23, pack(0, 0), pack(495, 383)] + [pack(*CENTRE)] * 4 + \
        [8 << 23, bits(Z_SORT_REF)]


def list_ram(t, to_int="nearest", back="negative"):
    body, sent = display_list(frame_stream(t), to_int, back)
    head = window_words()
    assert len(head) == LIST_BODY, "the coprocessor programs start their lists at LIST_BODY"
    words = head + body
    if len(words) > 0x8000:
        raise SystemExit("scenes: the display list of frame %d is %d words" % (t, len(words)))
    return words, sent


# ---------------------------------------------------------------------------
# The picture.

def picture(t, texture_words, to_int="nearest", back="negative"):
    words, _ = list_ram(t, to_int, back)
    pr = param_rom()
    frame = geo.predict(words, 0, param_rom=struct.pack("<%dH" % len(pr), *pr),
                        x_shift=0, y_shift=0)
    pal, xl = palette(), xlat()
    fx = {
        "tile": tile_ram(t), "char": char_ram(), "palette": pal, "xlat": xl, "brightness": 40,
        "direct_color": False, "window_override": False, "rows": (0, H),
        "tile_view_bytes": 0x10000, "overlay_shift": 0, "polygons": [], "framebuffer": None,
        "offsets": (0, 0), "override_frames": None,
    }
    below, above, _ = tiles.compose(fx)
    pens = tiles.make_pens(pal, xl, 40, False)
    scene = raster.Scene()
    scene.palette = pal
    scene.color_xlat = xl
    scene.luma = luma_bytes(0x10000)
    scene.sheets = sheets(texture_words)
    scene.below = below
    scene.above = above
    scene.background = tiles.rgba(pens[0])
    scene.polygons = pict.raster_polygons(frame["polygons"])
    pixels, _ = raster.render(scene)
    return pixels


def scene_time(k):
    """The scene time frame k shows: the handler of vertical blank k - 1
    sends frame k's stream and row scroll, which the geometrizer and the
    video take at vertical blank k."""
    return k % FRAMES


write_ppm = pict.write_ppm


def _write_one(job):
    path, t, texture_words, to_int, back = job
    write_ppm(path, picture(t, texture_words, to_int, back))
    return path


def write_expected(folder, name, board, frames=PICTURED):
    """expected/<name>_fNNN.ppm for the pictured frames, in parallel."""
    b = BOARDS[board]
    jobs = [(os.path.join(folder, "%s_f%03d.ppm" % (name, k)), scene_time(k), b["words"],
             b["to_int"], b.get("back", "negative")) for k in frames]
    with ProcessPoolExecutor(max_workers=len(jobs)) as pool:
        list(pool.map(_write_one, jobs))


# ---------------------------------------------------------------------------
# What the main program copies before the first vertical blank, and the
# tables it reads every frame: all in "main_data", after the microcode.

def texture_blocks(sheet_words, sheet_base, halves):
    """Blocks of texture stores for the runs of non-zero sheet words. With
    `halves` (the 2A-CRX and base boards) a sheet word takes two stores, its
    low and its high texel pair, 8 bytes apart; else one plain word."""
    blocks = []
    w, n = 0, len(sheet_words)
    while w < n:
        if sheet_words[w] == 0:
            w += 1
            continue
        start = w
        while w < n and (sheet_words[w] != 0 or (w + 1 < n and sheet_words[w + 1] != 0)) \
                and w - start < 4096:
            w += 1
        if halves:
            run = []
            for v in sheet_words[start:w]:
                run += [v & 0xFFFF, v >> 16]
            blocks.append((sheet_base + 8 * start, run))
        else:
            blocks.append((sheet_base + 4 * start, list(sheet_words[start:w])))
    return blocks


def copy_blocks(texture_blocks):
    """(address, words) blocks: palette, colour tables, characters, name
    tables, the texture sheets and the display list's head."""
    blocks = []

    def add_u16(address, values):
        if len(values) % 2:
            values = list(values) + [0]
        blocks.append((address, list(struct.unpack("<%dI" % (len(values) // 2),
                                                   struct.pack("<%dH" % len(values), *values)))))

    pal = palette()
    add_u16(PALETTE_RAM, pal[0:64])
    add_u16(PALETTE_RAM + 2 * 4096, pal[4096:4104])
    xl = xlat()
    for first, count in xlat_blocks():
        if count == 1:
            # A single entry: its pair, read back from the table.
            first &= ~1
            count = 2
        add_u16(XLAT_RAM + 2 * first, xl[first:first + count])
    char = char_ram()
    for number in sorted(characters()):
        blocks.append((CHAR_RAM + number * 32,
                       list(struct.unpack("<8I", char[number * 32:number * 32 + 32]))))
    tile = tile_ram(0)
    for first, count in ((0, 48 * 64), (0x2000, 64 * 64)):
        data = tile[2 * first:2 * (first + count)]
        blocks.append((TILE_RAM + 2 * first, list(struct.unpack("<%dI" % (len(data) // 4), data))))
    # Scroll words: both layers on row scroll, layers 1 and 3 off.
    data = tile[0xA000:0xA010]
    blocks.append((TILE_RAM + 0xA000, list(struct.unpack("<4I", data))))
    blocks += texture_blocks
    blocks.append((LIST_RAM, window_words() + [END_WORD]))
    return blocks


def blocks_bytes(blocks):
    out = bytearray()
    for address, words in blocks:
        out += struct.pack("<II", address, len(words))
        out += struct.pack("<%dI" % len(words), *words)
    out += struct.pack("<I", 0)
    return bytes(out)


def stream_table():
    """Frame by frame the stream's words, STREAM_WORDS each."""
    out = bytearray()
    for t in range(FRAMES):
        words = frame_stream(t)
        out += struct.pack("<%dI" % len(words), *words)
    return bytes(out)


def scroll_bytes():
    """Per scrolled layer (2, then 0) 384 speeds then 256 wave words, as
    16-bit words."""
    out = bytearray()
    for layer in (2, 0):
        speed, wave = scroll_tables()[layer]
        out += struct.pack("<%dH" % H, *speed) + struct.pack("<256H", *wave)
    return bytes(out)


STREAM_WORDS = STREAM_HEAD + 23 * len(OBJECTS)


# What differs between the boards: where the texture sheets are written
# and how (the 2A-CRX and base boards take a sheet word as two stores, its
# low and high texel pairs; the 2B-CRX and 2C-CRX boards as one plain
# word), how many words a sheet holds, and how the coprocessor turns the
# light into an integer.
BOARDS = {
    "model2a": {"sheets": (0x12000000, 0x12400000), "halves": True, "words": 0x40000,
                "to_int": "nearest"},
    "model2": {"sheets": (0x12000000, 0x12400000), "halves": True, "words": 0x40000,
               "to_int": "nearest"},
    "model2b": {"sheets": (0x11000000, 0x11200000), "halves": False, "words": 0x40000,
                "to_int": "truncate"},
    # The TGPx4 marks a triangle by the sign bit of s (so -0.0 faces away).
    "model2c": {"sheets": (0x11000000, 0x11200000), "halves": False, "words": 0x80000,
                "to_int": "truncate", "back": "sign"},
}


def board_blocks(board):
    b = BOARDS[board]
    blocks = []
    for sheet, base in zip(sheets(b["words"]), b["sheets"]):
        blocks += texture_blocks(sheet, base, b["halves"])
    return blocks


def main_data(board):
    """The data the program reads and its labels: {label: offset}."""
    return pack_parts([("SCENE_COPY", blocks_bytes(copy_blocks(board_blocks(board)))),
                       ("SCENE_TONES", luma_bytes(len(TONES) * 128)),
                       ("SCENE_STREAM", stream_table()),
                       ("SCENE_SCROLL", scroll_bytes())])


def pack_parts(parts):
    """(label, bytes) parts one after the other, each 16-byte aligned: the
    bytes and {label: offset}."""
    out = bytearray()
    labels = {}
    for label, data in parts:
        while len(out) % 16:
            out.append(0)
        labels[label] = len(out)
        out += data
    return bytes(out), labels


def equates(board):
    """The numbers the main program takes from the builder."""
    b = BOARDS[board]
    words, _ = list_ram(63, b["to_int"], b.get("back", "negative"))
    return {"STREAM_WORDS": STREAM_WORDS, "STREAM_BYTES": 4 * STREAM_WORDS,
            "LIST_WORDS_63": len(words), "DONE_LOG_63": 0x1D01000 + 63 * 4,
            "SCENE_TONE_BYTES": len(TONES) * 128}


def data_rom_bytes():
    rom = data_rom()
    return struct.pack("<%dI" % len(rom), *rom)


def param_rom_bytes():
    rom = param_rom()
    return struct.pack("<%dH" % len(rom), *rom)
