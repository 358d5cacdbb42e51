"""The Model 1 flat-shading set tv1_flat: the memories its program fills
(palette, colour tables, display list), the program's copy table, and the
picture the board must show, predicted by the reference models of the
display-list processor (m1list.py), the tile layers (tiles.py) and the
software renderer (raster.py).

The scene: a background colour in palette entry 0 (the tile layers are
empty), a display list with one full-screen view port, a light, a material,
a square uploaded into polygon RAM and drawn as a 3D object turned a little
about the view axis, and a 2D object (a quadrilateral in screen space).
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "picref"))
import m1list  # noqa: E402
import raster  # noqa: E402
import tiles  # noqa: E402

W, H = 496, 384
PALETTE_RAM = 0x900000
XLAT_RAM = 0x910000
LIST_RAM = 0x600000
FRAME = 59  # the frame whose picture the builder predicts

# Direct RGB555 with bit 15 set: full intensity.
BACKGROUND = (2, 4, 12)
SQUARE = (0, 28, 6)    # attribute 1
FLAT_2D = (31, 20, 0)  # attribute 2


def rgb555(rgb):
    r, g, b = rgb
    return 0x8000 | (b << 10) | (g << 5) | r


def palette():
    p = [0] * 0x2000
    p[0] = rgb555(BACKGROUND)
    p[0x1000 + 1] = rgb555(SQUARE)
    p[0x1000 + 2] = rgb555(FLAT_2D)
    return p


def xlat_rows():
    """The colour-table rows the scene reads: (table, component) -> 64
    entries, one per shade, the component scaled by the shade."""
    rows = {}
    for rgb in (SQUARE, FLAT_2D):
        for table, c in enumerate(rgb):
            rows[(table, c)] = [((c * (shade + 1)) >> 6) << 3 for shade in range(64)]
    return rows


def xlat():
    x = [0] * 0x6000
    for (table, c), row in xlat_rows().items():
        base = ((c | (table << 5)) << 8)
        x[base:base + 64] = row
    return x


def display_list():
    dl = m1list.List()
    dl.attributes(0x40000, [0, 1, 2])
    dl.viewport(248, 422 - 192, 0, 422 - 383, 495, 422)
    dl.focal(100.0, 100.0)
    dl.light(0.3, 0.4, -0.866)
    dl.materials(0, [0x001AFF])  # diffuse 1, ambient 0x1A / 255
    a = math.radians(20)
    c, s = math.cos(a), math.sin(a)
    dl.matrix([c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0, 0.0, -0.5, 10.0])
    # A square 3 units across facing the eye, drawn from both sides.
    h = 1.5
    flags = 0x0001 | 0x0200 | 0x0400 | 0x4000
    data = m1list.object_data([-h, h, 0.0], [h, h, 0.0],
                              [(flags, [0.0, 0.0, -1.0], [-h, -h, 0.0], [h, -h, 0.0])])
    dl.polygon_ram(0x100, data)
    dl.object(0x40001, 0x800100)
    # A 2D quadrilateral in the top right, at full shade.
    cx, cy = 248.0, 192.0
    pts = [(330.0, 40.0), (460.0, 60.0), (440.0, 140.0), (350.0, 120.0)]
    v = [(x - cx, cy - y, 1.0) for x, y in pts]
    dl.object_2d(0x40002, v[1], v[0], [(0x0001 | 0x0200, 63, v[2], 1.0, v[3])])
    return dl.words()


def frame():
    """(scene polygons, overlay polygons) of frame FRAME."""
    return m1list.run(display_list(), palette(), xlat(), first_frame=FRAME)[0]


def polygon_count():
    return len(frame()[0])


def copy_table():
    """(address, halfwords) blocks the program stores, in order."""
    blocks = []
    pal = palette()
    blocks.append((PALETTE_RAM, pal[0:1]))
    blocks.append((PALETTE_RAM + 2 * 0x1001, pal[0x1001:0x1003]))
    for (table, c), row in sorted(xlat_rows().items()):
        blocks.append((XLAT_RAM + 2 * ((c | (table << 5)) << 8), row))
    words = display_list()
    used = len(words)
    while used > 0 and words[used - 1] == 0:
        used -= 1
    blocks.append((LIST_RAM, words[:used]))
    return blocks


def copy_table_source(label="copy_table"):
    """The blocks as V60 data: address, halfword count, the halfwords padded
    to a word; an address of 0 ends them."""
    lines = [".align 4", "%s:" % label]
    for address, halves in copy_table():
        lines.append("    .word 0x%x, %d" % (address, len(halves)))
        for i in range(0, len(halves), 16):
            lines.append("    .half " + ", ".join("0x%04x" % h for h in halves[i:i + 16]))
        lines.append(".align 4")
    lines.append("    .word 0")
    return "\n".join(lines) + "\n"


def render(pal, xl, scene_polys, overlay, tile=bytes(0x10000), char=bytes(0x80000)):
    """The 496 x 384 picture the software renderer draws of a Model 1 frame
    (the display-list processor's scene and overlay polygons) over its tile
    layers in direct-colour mode, as 32-bit pixels (red in bits 0-7)."""
    fx = {
        "tile": tile, "char": char, "palette": pal, "xlat": xl,
        "brightness": 0, "direct_color": True, "window_override": False, "rows": (0, H),
        "tile_view_bytes": 0x10000, "overlay_shift": 0, "framebuffer": None,
        "offsets": (0, 0), "override_frames": None,
        "polygons": [{"count": p.count, "flat_color": p.flat_color, "flags": p.flags,
                      "vertices": [(v[0], v[1]) for v in p.vertices[:p.count]],
                      "clip": (p.clip_x0, p.clip_y0, p.clip_x1, p.clip_y1)} for p in overlay],
    }
    below, above, _ = tiles.compose(fx)
    pens = tiles.make_pens(pal, xl, 0, True)
    scene = raster.Scene()
    scene.palette, scene.color_xlat = pal, xl
    scene.below, scene.above = below, above
    scene.background = tiles.rgba(pens[0])
    scene.polygons = list(scene_polys)
    pixels, _ = raster.render(scene)
    return pixels


def picture():
    """The 496 x 384 picture the software renderer draws, as 32-bit pixels
    (red in bits 0-7)."""
    scene_polys, overlay = frame()
    return render(palette(), xlat(), scene_polys, overlay)


def write_expected(folder, write_ppm):
    write_ppm(os.path.join(folder, "tv1_flat.ppm"), picture())
    with open(os.path.join(folder, "tv1_flat.polygons"), "w", encoding="utf-8") as f:
        f.write("%d\n" % polygon_count())


if __name__ == "__main__":
    print("polygons %d" % polygon_count())
    for p in frame()[0]:
        print(p.count, [(round(v[0], 2), round(v[1], 2)) for v in p.vertices[:p.count]], hex(p.flat_color & 0xFFFFFFFF))
