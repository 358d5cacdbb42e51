#!/usr/bin/env python3
"""Model 2 scenes for the render backends: tiles.py's seeded memories, a
frame of polygons over them, the texture sheets and tone curves they use,
and an exact mask.

The mask marks the pixels whose colour any correct renderer must produce
exactly: those 2 pixels or more from every edge of a drawn polygon (and of
its clip rectangle) that show a tile, the background or an untextured,
unstippled polygon. Texture filtering, stipples and blends may round
differently on a GPU; these pixels may not.

Standard library only (tiles.py beside it composes the tile layers).

    scene.py --out DIR              every scene, one folder each
    scene.py --out DIR --case NAME  one scene
    scene.py --list                 the scene names

A scene folder holds tiles.py's fixture files (fixture.txt, tile.bin,
char.bin, palette.bin, xlat.bin, below.rgba, above.rgba, select.bin) and:
    luma.bin                  32 KiB of tone curves (128 bytes each)
    texture0.bin texture1.bin the two texture sheets, 0x40000 little-endian
                              32-bit words each
    frame.txt                 one line per polygon (see write_frame)
    mask.pgm                  496x384, 255 where the picture is exact
    scene.txt                 written last: the folder is complete
"""

import argparse
import math
import os
import random
import struct
import sys
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tiles  # noqa: E402

W = tiles.W
H = tiles.H
SHEET_WORDS = 0x40000
LUMA_BYTES = 0x8000
MARGIN = 2.0

TRANSLUCENT = 0x2000
TEXTURED = 0x4000
STIPPLED = 0x8000


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def f32_bits(v):
    return struct.unpack('<I', struct.pack('<f', v))[0]


# ---------------------------------------------------------------------------
# Memories


def texel_address(x, y):
    """(word, shift) of logical texel (x, y) of a sheet: the right half of
    the 2048 x 1024 picture is stored 1024 rows down; a 32-bit word holds a
    4 x 2 block, x bit 1 choosing the halfword, y parity the byte (even =
    high) and x parity the nibble (even = high)."""
    if x >= 1024:
        x -= 1024
        y ^= 1024
    word = (y >> 1) * 256 + (x >> 2)
    shift = (16 if x & 2 else 0) + (0 if y & 1 else 8) + (0 if x & 1 else 4)
    return word, shift


def put_texture(sheet, x0, y0, width, height, texel):
    for i in range(height):
        for j in range(width):
            word, shift = texel_address(x0 + j, y0 + i)
            if word < len(sheet):
                sheet[word] = (sheet[word] & ~(15 << shift)) | ((texel(j, i) & 15) << shift)


def seeded_sheets(rng):
    """Two sheets of textures with some shape: stripes, rings and noise, so
    a texture read from the wrong place shows."""
    sheets = [[rng.getrandbits(32) for _ in range(SHEET_WORDS)] for _ in range(2)]
    kinds = [
        lambda j, i: (j // 4 + i // 4) & 15,
        lambda j, i: int(math.hypot(j - 16, i - 16)) & 15,
        lambda j, i: (j ^ i) & 15,
    ]
    for bank in (0, 1):
        for ty in range(0, 1024, 64):
            for tx in range(0, 2048, 64):
                kind = kinds[(tx // 64 + ty // 64 + bank) % 3]
                if rng.random() < 0.6:
                    put_texture(sheets[bank], tx, ty, 64, 64, kind)
    return sheets


def seeded_luma(rng):
    """256 tone curves, each rising over its 128 entries with some wobble."""
    out = bytearray(LUMA_BYTES)
    for curve in range(256):
        top = rng.randint(120, 255)
        for k in range(128):
            out[curve * 128 + k] = min(255, (k * top) // 127 + rng.randint(0, 3))
    return bytes(out)


def ramp_colour_columns(fx):
    """The colour-translation columns polygons read (shades 0-63) as ramps,
    so polygons shade smoothly; tiles read column 0x40, left as tiles.py
    made it."""
    xlat = fx['xlat']
    for table in (0, 0x2000, 0x4000):
        for comp in range(32):
            for shade in range(64):
                xlat[table + comp * 256 + shade] = (comp * 8 * (shade + 1)) // 64


# ---------------------------------------------------------------------------
# Polygons


def make_polygon(cx, cy, radius, corners, rotation, flags=0, colour=0, tone=0, light=255,
                 texture=0, clip=(0, 0, W, H), flat=0, z=10.0, uv_scale=8.0, aspect=1.0):
    verts = []
    for k in range(corners):
        a = rotation + 2 * math.pi * k / corners
        x = f32(cx + radius * math.cos(a))
        y = f32(cy + radius * aspect * math.sin(a))
        # Texture points in eighths of a texel, roughly one texel a pixel.
        u = f32((x - cx + radius) * uv_scale)
        v = f32((y - cy + radius) * uv_scale)
        verts.append((x, y, f32(z + 0.01 * k), u, v))
    return {
        'count': corners, 'flags': flags, 'tone': tone, 'texture': texture, 'color': colour << 6,
        'light': light, 'lod': 0, 'clip': clip, 'flat': flat, 'vertices': verts,
    }


def random_polygon(rng, textured_share, translucent_share, stipple_share, small=False):
    corners = rng.choice((3, 3, 4, 4, 5, 6, 8))
    radius = rng.uniform(6, 24) if small else rng.uniform(20, 90)
    cx = rng.uniform(-20, W + 20)
    cy = rng.uniform(-20, H + 20)
    flags = 0
    texture = 0
    if rng.random() < textured_share:
        flags |= TEXTURED | rng.randrange(2) | (rng.randrange(2) << 3)
        flags |= rng.choice((0, 0x40, 0x80, 0xC0, 0x100, 0x200))
        texture = rng.randrange(64) | (rng.randrange(32) << 6) | (rng.randrange(2) << 12)
        if rng.random() < translucent_share:
            flags |= TRANSLUCENT
    if rng.random() < stipple_share:
        flags |= STIPPLED
    clip = (0, 0, W, H)
    if rng.random() < 0.25:
        x0 = rng.randrange(0, W // 2)
        y0 = rng.randrange(0, H // 2)
        clip = (x0, y0, rng.randrange(x0 + 20, W + 1), rng.randrange(y0 + 20, H + 1))
    flat = 0
    if not flags & TEXTURED and rng.random() < 0.2:
        flat = -0x80000000 | rng.getrandbits(24)
    return make_polygon(cx, cy, radius, corners, rng.uniform(0, 2 * math.pi), flags=flags,
                        colour=rng.randrange(1024), tone=rng.randrange(256),
                        light=rng.randrange(64, 256), texture=texture, clip=clip, flat=flat,
                        z=rng.uniform(2, 200), aspect=rng.uniform(0.6, 1.4))


def scene_flat(rng):
    return [random_polygon(rng, 0.0, 0.0, 0.0) for _ in range(24)]


def scene_textured(rng):
    return [random_polygon(rng, 1.0, 0.2, 0.0) for _ in range(20)]


def scene_mixed(rng):
    polys = [random_polygon(rng, 0.5, 0.3, 0.15) for _ in range(30)]
    # A blank polygon (translucent, untextured) draws nothing at all.
    polys.insert(3, make_polygon(W / 2, H / 2, 150, 4, 0.3, flags=TRANSLUCENT, colour=5))
    # A polygon running off the left and top edges.
    polys.append(make_polygon(10, 10, 60, 6, 0.1, colour=77, light=200))
    return polys


def scene_dense(rng):
    return [random_polygon(rng, 0.6, 0.2, 0.1, small=True) for _ in range(400)]


SCENES = {
    'flat': (201, scene_flat),
    'textured': (202, scene_textured),
    'mixed': (203, scene_mixed),
    'dense': (204, scene_dense),
}


# ---------------------------------------------------------------------------
# The exact mask


def edge_lines(poly):
    """The edge lines of a convex outline as (nx, ny, c) with nx * x + ny * y
    + c the distance inside the edge (positive inside); None for an outline
    without area."""
    verts = poly['vertices']
    n = poly['count']
    area = 0.0
    for k in range(n):
        x0, y0 = verts[k][0], verts[k][1]
        x1, y1 = verts[(k + 1) % n][0], verts[(k + 1) % n][1]
        area += x0 * y1 - x1 * y0
    if abs(area) < 1e-6:
        return None
    sign = 1.0 if area > 0 else -1.0
    lines = []
    for k in range(n):
        x0, y0 = verts[k][0], verts[k][1]
        x1, y1 = verts[(k + 1) % n][0], verts[(k + 1) % n][1]
        ex, ey = x1 - x0, y1 - y0
        length = math.hypot(ex, ey)
        if length == 0:
            continue
        nx, ny = -sign * ey / length, sign * ex / length
        lines.append((nx, ny, -(nx * x0 + ny * y0)))
    return lines


def exact_mask(polys, above):
    """255 where the picture is exact, 0 elsewhere.

    For each pixel centre, the polygons are walked in drawing order (nearest
    first): the first that covers the centre decides, unless the centre lies
    within MARGIN of its outline or of its clip rectangle, which makes the
    pixel inexact. Blank polygons draw nothing and are passed over. The
    pixel is exact when the deciding polygon is untextured and unstippled,
    or when no polygon covers it; an opaque tile in front makes it exact
    whatever lies behind."""
    decided = bytearray(W * H)   # 0 open, 1 exact, 2 not exact
    for poly in polys:
        if (poly['flags'] & (TRANSLUCENT | TEXTURED)) == TRANSLUCENT:
            continue
        xs = [v[0] for v in poly['vertices']]
        ys = [v[1] for v in poly['vertices']]
        cx0, cy0, cx1, cy1 = poly['clip']
        # Clip columns cx0..cx1 and rows cy0..cy1 are drawn (inclusive).
        right, bottom = cx1 + 1, cy1 + 1
        x_lo = max(0, int(math.floor(max(min(xs), cx0) - MARGIN)))
        x_hi = min(W - 1, int(math.ceil(min(max(xs), right) + MARGIN)))
        y_lo = max(0, int(math.floor(max(min(ys), cy0) - MARGIN)))
        y_hi = min(H - 1, int(math.ceil(min(max(ys), bottom) + MARGIN)))
        exact_here = not (poly['flags'] & (TEXTURED | STIPPLED))
        lines = edge_lines(poly)
        for y in range(y_lo, y_hi + 1):
            py = y + 0.5
            row = y * W
            for x in range(x_lo, x_hi + 1):
                if decided[row + x]:
                    continue
                px = x + 0.5
                if lines is None:
                    inside_poly = -1.0
                else:
                    inside_poly = min(nx * px + ny * py + c for nx, ny, c in lines)
                inside_clip = min(px - cx0, right - px, py - cy0, bottom - py)
                inside = min(inside_poly, inside_clip)
                if inside >= MARGIN:
                    decided[row + x] = 1 if exact_here else 2
                elif inside > -MARGIN:
                    decided[row + x] = 2
                # else: clearly outside this polygon
    mask = bytearray(W * H)
    for i in range(W * H):
        if above[i] >> 24:
            mask[i] = 255
        elif decided[i] != 2:
            mask[i] = 255
    return mask


# ---------------------------------------------------------------------------
# Output


def write_frame(path, polys):
    """One line per polygon, in drawing order:
        polygon COUNT FLAGS TONE TEXTURE COLOR LIGHT LOD X0 Y0 X1 Y1 FLAT
                X Y Z U V (COUNT times, each the hex bits of a 32-bit float)
    Integers are decimal; the clip rectangle's right column and bottom row
    are inclusive."""
    lines = []
    for p in polys:
        head = 'polygon %d %d %d %d %d %d %d %d %d %d %d %d' % (
            p['count'], p['flags'], p['tone'], p['texture'], p['color'], p['light'], p['lod'],
            *p['clip'], p['flat'])
        verts = ' '.join(' '.join('%08x' % f32_bits(c) for c in v) for v in p['vertices'])
        lines.append(head + ' ' + verts)
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def write_scene(name, out_dir):
    seed, build = SCENES[name]
    fx = tiles.base_scene(seed)
    ramp_colour_columns(fx)
    rng = random.Random(seed * 7919)
    polys = build(rng)
    sheets = seeded_sheets(rng)
    luma = seeded_luma(rng)
    folder = os.path.join(out_dir, name)
    os.makedirs(folder, exist_ok=True)

    def put(file, data):
        with open(os.path.join(folder, file), 'wb') as f:
            f.write(data)

    # tiles.py's own fixture files, then ours.
    put('tile.bin', bytes(fx['tile']))
    put('char.bin', fx['char'])
    put('palette.bin', tiles.words_le(fx['palette']))
    put('xlat.bin', tiles.words_le(fx['xlat']))
    below, above, select = tiles.compose(fx)
    put('below.rgba', tiles.pixels_le(below))
    put('above.rgba', tiles.pixels_le(above))
    put('select.bin', bytes(select))
    put('fixture.txt', ('brightness %d\n' % fx['brightness']).encode())
    put('luma.bin', luma)
    for bank in (0, 1):
        put('texture%d.bin' % bank, struct.pack('<%dI' % SHEET_WORDS, *sheets[bank]))
    write_frame(os.path.join(folder, 'frame.txt'), polys)
    mask = exact_mask(polys, above)
    put('mask.pgm', b'P5\n%d %d\n255\n' % (W, H) + bytes(mask))
    exact = sum(1 for m in mask if m)
    put('scene.txt', ('scene %s\npolygons %d\nexact %d\n' % (name, len(polys), exact)).encode())
    return name


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--out', help='folder to write scenes into')
    parser.add_argument('--case', action='append', help='only this scene (repeatable)')
    parser.add_argument('--list', action='store_true', help='print the scene names')
    args = parser.parse_args(argv)
    if args.list:
        print('\n'.join(SCENES))
        return 0
    if not args.out:
        parser.error('--out is required')
    names = args.case or list(SCENES)
    for name in names:
        if name not in SCENES:
            parser.error('no scene named %r' % name)
    os.makedirs(args.out, exist_ok=True)
    if len(names) == 1:
        write_scene(names[0], args.out)
    else:
        with ProcessPoolExecutor(max_workers=min(len(names), os.cpu_count() or 1)) as pool:
            list(pool.map(write_scene, names, [args.out] * len(names)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
