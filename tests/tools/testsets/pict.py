"""The picture test set tv2a_pict: the memories its program fills before the
first vertical blank, the program's copy table, and the picture the board
must show, predicted by the reference models of the tile layers (tiles.py),
the geometrizer (geo.py) and the software renderer (raster.py).

The scene: palette entries and colour-translation columns for them; layer 2
(a back layer, drawn whole) a checkerboard of diamonds, layer 0 a banner in
front of the 3D picture and a striped band behind it, layers 1 and 3
switched off; a display
list with one window, a texture header written into the rasterizer's
parameter RAM and one solid direct quadrilateral. The display offsets are
set to 0 through the sync registers, so screen and window coordinates agree.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "picref"))
import geo  # noqa: E402
import raster  # noqa: E402
import tiles  # noqa: E402

W, H = 496, 384

TILE_RAM = 0x1000000
CHAR_RAM = 0x1080000
PALETTE_RAM = 0x1800000
XLAT_RAM = 0x1810000
LIST_RAM = 0x900000

# Palette entries as (red, green, blue) indices into the colour tables.
BACKGROUND = (2, 4, 12)
PENS = {
    0: BACKGROUND,
    16: (3, 6, 16), 16 + 1: (20, 20, 22), 16 + 2: (9, 9, 11),  # layer 2, colour 1
    32 + 1: (31, 31, 0), 32 + 2: (31, 9, 0), 32 + 3: (4, 4, 4),  # layer 0, colour 2
}
QUAD_COLOUR = 5                  # palette entry 4096 + 5
PENS[4096 + QUAD_COLOUR] = (0, 28, 6)
# The columns of the colour tables the picture reads: the tile layers read
# 0x40, a solid polygon at full light 255 / 4 = 0x3F.
XLAT_COLUMNS = (0x3E, 0x3F, 0x40, 0x41)


def palette_word(rgb):
    r, g, b = rgb
    return (b << 10) | (g << 5) | r


def char_bytes(rows):
    """32 bytes of a character from eight strings of eight hex pixels."""
    out = bytearray()
    for row in rows:
        v = [int(c, 16) for c in row]
        # Each row is two little-endian words, pixels from the top nibble down.
        out += bytes([(v[2] << 4) | v[3], (v[0] << 4) | v[1], (v[6] << 4) | v[7], (v[4] << 4) | v[5]])
    return bytes(out)


# Character numbers include the colour's low bits: a tile word's bits 7-13
# are both, so colour c with pattern k is character c x 128 + k.
CHARS = {
    1 * 128 + 1: ["11111111"] * 8,
    1 * 128 + 2: ["00022000", "00222200", "02222220", "22222222",
                  "22222222", "02222220", "00222200", "00022000"],
    2 * 128 + 3: ["11111111", "13333331", "13222231", "13200231",
                  "13200231", "13222231", "13333331", "11111111"],
    2 * 128 + 4: ["22000022", "20000220", "00002200", "00022000",
                  "00220000", "02200002", "22000022", "20000220"],
}


def tile_word(colour, pattern, category=0):
    return (category << 15) | (colour << 7) | pattern


def memories():
    """The four memories and the display list as the program leaves them."""
    tile = bytearray(0x10000)
    for y in range(48):
        for x in range(64):
            pattern = 1 if ((x >> 1) + (y >> 1)) & 1 else 2
            tiles.set_word(tile, 0x2000 + y * 64 + x, tile_word(1, pattern))
    for y in range(12, 16):
        for x in range(10, 52):
            tiles.set_word(tile, y * 64 + x, tile_word(2, 3, category=1))
    for y in range(33, 37):
        for x in range(5, 57):
            tiles.set_word(tile, y * 64 + x, tile_word(2, 4))
    # Layers 1 and 3 off (vertical scroll bit 15); no scroll, split or mask.
    tiles.set_word(tile, 0x5004 + 1, 0x8000)
    tiles.set_word(tile, 0x5004 + 3, 0x8000)

    char = bytearray(0x80000)
    for number, rows in CHARS.items():
        char[number * 32:number * 32 + 32] = char_bytes(rows)

    palette = [0] * 0x2000
    for index, rgb in PENS.items():
        palette[index] = palette_word(rgb)

    xlat = [0] * 0x6000
    for table in (0, 0x2000, 0x4000):
        for component in range(32):
            for column in XLAT_COLUMNS:
                xlat[table + component * 256 + column] = component * 8 + 7
    return tile, bytes(char), palette, xlat, display_list()


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def window_operand(a, b):
    return ((a & 0xFFF) << 16) | (b & 0xFFF)


# The quadrilateral on screen, clockwise from the top left, at depth 1.
QUAD_SCREEN = [(140, 100), (360, 130), (330, 290), (110, 260)]
CENTRE = (248, 192)


def eye(point):
    """Eye-space x, y at depth 1 of a screen point, with display offsets 0."""
    sx, sy = point
    return [float(sx - CENTRE[0]), float(CENTRE[1] - sy), 1.0]


def display_list():
    words = []
    # Window: the whole picture, all four centres in its middle.
    words.append(3 << 23)
    words += [window_operand(0, 0), window_operand(495, 383)]
    words += [window_operand(*CENTRE)] * 4
    # Texture header 0: solid, untextured, palette colour QUAD_COLOUR, into
    # parameter RAM 0; texture coordinates (all 0) are read from 0x10.
    words += [4 << 23, 0x800000, 4, 0x0000, 0x0000, 0x0000, QUAD_COLOUR << 6]
    # Direct polygons: the corners come as first, second, third, fourth and
    # are drawn second, first, third, fourth.
    tl, tr, br, bl = (eye(p) for p in QUAD_SCREEN)
    words += [2 << 23, 0x800010, 0x800000]
    words += [f32_bits(v) for v in tr + tl]
    quad = 1 | (2 << 8) | (1 << 10) | (1 << 17)  # quad, link 2, nearest depth, two-sided
    light = 255 << 23                             # the rasterizer sees bits 15-22
    words += [quad, light, 0] + [f32_bits(v) for v in br + bl]
    words.append(0)                               # end of the polygons
    words.append(15 << 23)                        # end of the list
    return words


def copy_table():
    """(address, words) blocks: everything the program stores before the
    first vertical blank, in the order it stores them."""
    tile, char, palette, xlat, dl = memories()
    blocks = []

    def add(address, data):
        words = list(struct.unpack("<%dI" % (len(data) // 4), bytes(data)))
        blocks.append((address, words))

    def add_u16(address, values):
        add(address, struct.pack("<%dH" % len(values), *values))

    add_u16(PALETTE_RAM, palette[0:48])
    add_u16(PALETTE_RAM + 2 * 4096, palette[4096:4104])
    for table in (0, 0x2000, 0x4000):
        for component in range(32):
            first = table + component * 256 + XLAT_COLUMNS[0]
            add_u16(XLAT_RAM + 2 * first, xlat[first:first + len(XLAT_COLUMNS)])
    for number in sorted(CHARS):
        add(CHAR_RAM + number * 32, char[number * 32:number * 32 + 32])
    add(TILE_RAM, tile[0:48 * 64 * 2])                       # layer 0, map rows 0-47
    add(TILE_RAM + 0x4000, tile[0x4000:0x4000 + 48 * 64 * 2])  # layer 2
    add(TILE_RAM + 0xA000, tile[0xA000:0xA010])               # scroll words
    add(LIST_RAM, struct.pack("<%dI" % len(dl), *dl))
    return blocks


def blocks_source(blocks, label="copy_table"):
    """(address, words) blocks as i960 data at `label`: per block its
    address, its word count and its words; an address of 0 ends them."""
    lines = ["%s:" % label]
    for address, words in blocks:
        lines.append("    .word 0x%x, %d" % (address, len(words)))
        for i in range(0, len(words), 8):
            lines.append("    .word " + ", ".join("0x%x" % w for w in words[i:i + 8]))
    lines.append("    .word 0")
    return "\n".join(lines) + "\n"


def copy_table_source():
    return blocks_source(copy_table())


def render(tile, char, palette, xlat, luma, sheets, dl, polygons):
    """The 496 x 384 picture the software renderer draws of these memories
    and this display list (display offsets 0, brightness 40), as 32-bit
    pixels (red in bits 0-7); `polygons` is how many the reference
    geometrizer must keep."""
    fx = {
        "tile": tile, "char": char, "palette": palette, "xlat": xlat, "brightness": 40,
        "direct_color": False, "window_override": False, "rows": (0, H),
        "tile_view_bytes": len(tile), "overlay_shift": 0, "polygons": [], "framebuffer": None,
        "offsets": (0, 0), "override_frames": None,
    }
    below, above, _ = tiles.compose(fx)
    pens = tiles.make_pens(palette, xlat, 40, False)

    frame = geo.predict(dl, 0, x_shift=0, y_shift=0)
    scene = raster.Scene()
    scene.palette = palette
    scene.color_xlat = xlat
    scene.luma = luma
    scene.sheets = sheets
    scene.below = below
    scene.above = above
    scene.background = tiles.rgba(pens[0])
    scene.polygons = raster_polygons(frame["polygons"])
    if len(scene.polygons) != polygons:
        raise SystemExit("pict: the reference geometrizer kept %d polygons, not %d" %
                         (len(scene.polygons), polygons))
    pixels, _ = raster.render(scene)
    return pixels


def raster_polygons(polygons):
    """The geometrizer reference's frame polygons as the software renderer
    reference's records."""
    out = []
    for p in polygons:
        corners = [(v[0], v[1], v[2], v[3], v[4]) for v in p["vertices"][:p["count"]]]
        out.append(raster.new_polygon(
            corners, flags=p["flags"], tone=p["tone"], texture=p["texture"], color=p["color"],
            light=p["light"], lod=p["lod"], clip_x0=p["clip"][0], clip_y0=p["clip"][1],
            clip_x1=p["clip"][2], clip_y1=p["clip"][3], window=p["window"],
            flat_color=p["flat_color"]))
    return out


def picture():
    """The 496 x 384 picture as the software renderer draws it, as 32-bit
    pixels (red in bits 0-7)."""
    tile, char, palette, xlat, dl = memories()
    return render(tile, char, palette, xlat, bytes(0x8000), [[], []], dl, 1)


def write_ppm(path, pixels):
    body = bytearray()
    for p in pixels:
        body += bytes((p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF))
    partial = path + ".partial"
    with open(partial, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H))
        f.write(bytes(body))
    os.replace(partial, path)
