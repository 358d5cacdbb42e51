"""The picture of the 2B-CRX and 2C-CRX echo sets: a flat and a textured
quadrilateral drawn by the geometrizer over empty tile layers. Gives the
memories their programs fill before the first vertical blank (as a copy
table of (address, words) blocks the program walks), and the picture the
board must show, predicted by the reference models of the tile layers
(tiles.py), the geometrizer (geo.py) and the software renderer (raster.py),
through pict.py's rendering of a set's memories.

The scene: a background pen, the palette entries of the two quadrilaterals
and the colour-table columns they read; a 32 x 32 checkerboard texture at
the start of texture sheet 0 (plain 32-bit words at 0x11000000 on both
boards); the luminance RAM's first tone curve (luminance byte k = k / 2,
which the program writes itself, one byte per 16-bit word); a display list
with one window, two texture headers and the texture coordinates in the
rasterizer's parameter RAM, and two direct quadrilaterals, the solid one at
depth 1 on the left, the textured one at depth 0.5 on the right. The
display offsets are set to 0 through the sync registers, so screen and
window coordinates agree.
"""
import struct

import pict

PALETTE_RAM = 0x1800000
XLAT_RAM = 0x1810000
LIST_RAM = 0x900000
TEXTURE0 = 0x11000000

BACKGROUND = (3, 4, 10)            # palette entry 0: the tile layers' pen 0
FLAT = 5                           # palette entry 4096 + 5
TEXTURED = 6                       # palette entry 4096 + 6
PENS = {0: BACKGROUND, 4096 + FLAT: (28, 9, 2), 4096 + TEXTURED: (6, 24, 30)}
LUMA_BYTES = 0x10000
TONE_CURVE = [k // 2 for k in range(128)]  # tone 0, as the program writes it
LIGHT = 255
CENTRE = (248, 192)

# Screen corners, clockwise from the top left, and the depth of each.
FLAT_QUAD = [(60, 80), (220, 96), (232, 300), (48, 284)]
FLAT_DEPTH = 1.0
TEXTURED_QUAD = [(276, 96), (436, 96), (436, 256), (276, 256)]
TEXTURED_DEPTH = 0.5
TEXTURE_SIZE = 32


def palette_word(rgb):
    r, g, b = rgb
    return (b << 10) | (g << 5) | r


def texel(x, y):
    """The checkerboard: 8 x 8 squares of intensities 15 and 3."""
    return 15 if ((x >> 3) + (y >> 3)) & 1 else 3


def put_texel(sheet, x, y, value):
    """Texel (x, y) of a texture at the sheet's origin: the sheet's layout of
    4 x 2 blocks in 32-bit words, 2 x 2 in each half."""
    p = (y >> 1) * 512 + (x >> 1)
    shift = (16 if p & 1 else 0) + (0 if y & 1 else 8) + (0 if x & 1 else 4)
    sheet[p >> 1] = (sheet[p >> 1] & ~(0xF << shift)) | (value << shift)


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def window_operand(a, b):
    return ((a & 0xFFF) << 16) | (b & 0xFFF)


def eye(point, depth):
    """Eye-space x, y, z of a screen point at a depth, display offsets 0."""
    sx, sy = point
    return [float(sx - CENTRE[0]) * depth, float(CENTRE[1] - sy) * depth, depth]


def quad_command(corners, depth, uv, header):
    """One direct-polygon command drawing one quadrilateral. Its corners come
    as first, second, third, fourth and are drawn second, first, third,
    fourth: top right, top left, bottom right, bottom left."""
    tl, tr, br, bl = (eye(p, depth) for p in corners)
    words = [2 << 23, uv, header] + [f32_bits(v) for v in tr + tl]
    quad = 1 | (2 << 8) | (1 << 10) | (1 << 17)  # quad, link 2, nearest depth, two-sided
    light = LIGHT << 23                           # the rasterizer sees bits 15-22
    lod = 0x3F800000                              # LOD bias 0: the finest level
    words += [quad, light, lod] + [f32_bits(v) for v in br + bl]
    words.append(0)  # end of the polygons
    return words


def display_list():
    words = [3 << 23, window_operand(0, 0), window_operand(495, 383)]
    words += [window_operand(*CENTRE)] * 4
    # Texture headers 0 (solid) and 1 (textured, 32 x 32 at the origin of
    # sheet 0, tone 0): flags, tone, texture, colour.
    words += [4 << 23, 0x800000, 8, 0x0000, 0, 0, FLAT << 6, 0x4000, 0, 0, TEXTURED << 6]
    # Texture coordinates in 1/8 texel, (v, u) per corner in drawing order:
    # top left, top right, bottom right, bottom left.
    full = TEXTURE_SIZE * 8
    words += [4 << 23, 0x800010, 8, 0, 0, 0, full, full, full, full, 0]
    words += quad_command(FLAT_QUAD, FLAT_DEPTH, 0x800010, 0x800000)
    words += quad_command(TEXTURED_QUAD, TEXTURED_DEPTH, 0x800010, 0x800004)
    words.append(15 << 23)  # end of the list
    return words


def xlat_rows():
    """The first entry of each colour-table row (table + component x 256) a
    colour of the picture reads, in ascending order."""
    rows = set()
    for rgb in PENS.values():
        rows.update((0x0000 + rgb[0] * 256, 0x2000 + rgb[1] * 256, 0x4000 + rgb[2] * 256))
    return sorted(rows)


def memories(texture_words):
    """The palette, colour tables, luminance RAM, texture sheets and display
    list as the program leaves them; `texture_words` per sheet."""
    palette = [0] * 0x2000
    for index, rgb in PENS.items():
        palette[index] = palette_word(rgb)
    # The colour tables' entries the picture reads, nothing else: per
    # component of the three colours, the tile pens' column 0x40 and the
    # polygons' columns 0-63 by intensity.
    xlat = [0] * 0x6000
    for first in xlat_rows():
        for column in range(64):
            xlat[first + column] = (((first & 0x1F00) >> 8) * 8 + 7) * column // 63
        xlat[first + 0x40] = ((first & 0x1F00) >> 8) * 8 + 7
    luma = bytearray(LUMA_BYTES)
    luma[0:len(TONE_CURVE)] = bytes(TONE_CURVE)
    sheet0 = [0] * texture_words
    for y in range(TEXTURE_SIZE):
        for x in range(TEXTURE_SIZE):
            put_texel(sheet0, x, y, texel(x, y))
    return palette, xlat, bytes(luma), [sheet0, [0] * texture_words], display_list()


def copy_table(texture_words):
    """(address, words) blocks: everything the program stores before the
    first vertical blank but the tone curve, in the order it stores them."""
    palette, xlat, _, sheets, dl = memories(texture_words)
    blocks = []

    def add_u16(address, values):
        blocks.append((address, list(struct.unpack("<%dI" % (len(values) // 2),
                                                   struct.pack("<%dH" % len(values), *values)))))

    add_u16(PALETTE_RAM, palette[0:2])
    add_u16(PALETTE_RAM + 2 * 4096, palette[4096:4104])
    for first in xlat_rows():
        add_u16(XLAT_RAM + 2 * first, xlat[first:first + 64])
        add_u16(XLAT_RAM + 2 * (first + 0x40), xlat[first + 0x40:first + 0x42])
    sheet0 = sheets[0]
    for row in range(0, TEXTURE_SIZE, 2):
        first = (row >> 1) * 256
        blocks.append((TEXTURE0 + 4 * first, sheet0[first:first + TEXTURE_SIZE // 4]))
    blocks.append((LIST_RAM, dl))
    return blocks


def copy_table_source(texture_words):
    """The copy table as i960 data at the label copy_table, and the first
    texture word the program checks, TEXEL_WORD0."""
    _, _, _, sheets, _ = memories(texture_words)
    return (".equ TEXEL_WORD0, 0x%x\n.align 4\n" % sheets[0][0] +
            pict.blocks_source(copy_table(texture_words)))


def picture(texture_words):
    """The 496 x 384 picture as the software renderer draws it, as 32-bit
    pixels (red in bits 0-7)."""
    palette, xlat, luma, sheets, dl = memories(texture_words)
    return pict.render(bytes(0x10000), bytes(0x80000), palette, xlat, luma, sheets, dl, 2)
