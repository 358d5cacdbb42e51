#!/usr/bin/env python3
"""Pictures of the software 3D renderer against the independent reference
(tests/tools/picref/raster.py), byte for byte, for 1, 2, 3, 4 and 8 threads,
with the pixel counts. A failing case leaves the expected and actual
pictures and a difference image (PPM) in the output folder.

Usage: soft_render_reference_test.py PATH/TO/soft_render OUTDIR GROUP
GROUP: shapes, pixels, layers, random or bench."""
import math
import os
import random
import subprocess
import sys
import unittest
from array import array

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "picref"))
import raster  # noqa: E402

TOOL = None
OUT = None
GROUP = None
THREADS = (1, 2, 3, 4, 8)

FLAT, TRANSLUCENT, TEXTURED, STIPPLED = 0, 0x2000, 0x4000, 0x8000
SEAM_U, SEAM_V, MIRROR_U, MIRROR_V, MICRO = 0x40, 0x80, 0x100, 0x200, 0x1000


def grid(v):
    """On the 1/16-pixel grid."""
    return round(v * 16) / 16.0


def put_texel(sheet, ox, oy, x, y, value):
    """Stores texel (x, y) of a texture at (ox, oy): the sheet's layout of
    4 x 2 blocks in 32-bit words, 2 x 2 in each half."""
    sx, sy = ox + x, oy + y
    if sx >= 1024:
        sx -= 1024
        sy ^= 1024
    p = (sy >> 1) * 512 + (sx >> 1)
    shift = (16 if p & 1 else 0) + (0 if y & 1 else 8) + (0 if x & 1 else 4)
    sheet[p >> 1] = (sheet[p >> 1] & ~(0xF << shift)) | (value << shift)


def base_scene(seed=1, sheets=True):
    rng = random.Random(seed)
    s = raster.Scene()
    s.palette = array("H", (rng.randrange(0x8000) for _ in range(8192)))
    s.color_xlat = array("H", (rng.randrange(0x10000) for _ in range(0x6000)))
    s.luma = bytes(min(255, (i & 127) * 2 + rng.randrange(3)) for i in range(0x10000))
    if sheets:
        for k in (0, 1):
            s.sheets[k] = array("I", (rng.getrandbits(32) for _ in range(1024 * 2048 // 8)))
    s.background = 0xFF102030
    return s


def poly(corners, **fields):
    fields.setdefault("clip_x1", 496)
    fields.setdefault("clip_y1", 384)
    return raster.new_polygon([(grid(c[0]), grid(c[1])) + tuple(c[2:]) if len(c) > 2
                               else (grid(c[0]), grid(c[1]), 1.0, 0.0, 0.0) for c in corners],
                              **fields)


def fan(cx, cy, r, n, phase=0.3, z=None, u=None, v=None):
    """A convex outline of n corners around a centre."""
    out = []
    for k in range(n):
        a = phase + 2 * math.pi * k / n
        c = (cx + r * math.cos(a), cy + r * math.sin(a))
        if z is not None:
            c += (z[k] if isinstance(z, list) else z, u[k], v[k])
        out.append(c)
    return out


def textured_quad(x0, y0, x1, y1, u1, v1, z=(2.0, 2.0, 2.0, 2.0)):
    return [(x0, y0, z[0], 0.0, 0.0), (x1, y0, z[1], u1, 0.0), (x1, y1, z[2], u1, v1),
            (x0, y1, z[3], 0.0, v1)]


# --- the cases --------------------------------------------------------------

def shapes_cases():
    cases = []
    s = base_scene(2, sheets=False)
    s.polygons = [
        poly([(10.3, 5.1), (80.7, 30.2), (20.2, 90.9)], color=5 << 6, light=200),
        poly([(200.1, 10.0), (150.4, 60.6), (260.9, 70.3)], color=9 << 6, light=90),
        poly([(300, 100.25), (480.5, 100.25), (390, 20.8)], color=17 << 6, light=255),
        # a sliver and a near-vertical one
        poly([(10, 200), (400, 205.1), (10, 206)], color=33 << 6, light=10),
        poly([(450.2, 150), (451.1, 380.9), (449.3, 300)], color=40 << 6, light=128),
    ]
    cases.append(("triangles", s))
    s = base_scene(3, sheets=False)
    s.polygons = [poly(fan(60 + 60 * (n - 4), 60 + 50 * (n % 2) + 20 * n, 28 + 2 * n, n, 0.1 * n),
                       color=(n * 7) << 6, light=30 * n) for n in range(4, 9)]
    s.polygons += [poly(fan(300 + 30 * n, 300, 20, n, 0.0), color=n << 6, light=250)
                   for n in (4, 6, 8)]
    cases.append(("convex fans", s))
    s = base_scene(4)
    s.polygons = [
        # collinear triangle, a point, a horizontal line, a zero-area quad
        poly([(10, 10), (50, 50), (90, 90)], color=3 << 6, light=100),
        poly([(120, 40), (120, 40), (120, 40)], color=3 << 6, light=100),
        poly([(150, 40.25), (250, 40.25), (200, 40.25)], color=3 << 6, light=100),
        poly([(300, 30), (320, 50), (340, 70), (310, 40)], color=3 << 6, light=100),
        # textured slivers below the area threshold: constant attributes
        poly([(100, 120, 3.0, 0, 0), (100.0625, 200, 5.0, 800, 0), (100.125, 280, 7.0, 0, 900)],
             flags=TEXTURED | 0x09, tone=3, color=11 << 6, light=220),
        poly([(160, 120, 3.0, 0, 0), (160, 121, 5.0, 800, 0), (160, 122, 7.0, 0, 900)],
             flags=TEXTURED, tone=3, color=11 << 6, light=220),
        # repeated corners in a fan
        poly([(400, 100), (400, 100), (450, 150), (450, 150), (400, 200)], color=8 << 6,
             light=60),
        # corners not in y order, a concave-free but clockwise outline
        poly([(250, 300), (200, 250), (300, 200), (350, 260)], color=12 << 6, light=160),
    ]
    cases.append(("degenerate", s))
    s = base_scene(5, sheets=False)
    s.extra_width = 0
    s.polygons = [
        poly(fan(100, 100, 90, 6), color=4 << 6, light=200, clip_x0=40, clip_y0=30,
             clip_x1=120, clip_y1=150),
        poly(fan(300, 200, 250, 8), color=6 << 6, light=100, clip_x0=-50, clip_y0=-20,
             clip_x1=900, clip_y1=700),
        poly(fan(250, 250, 60, 4), color=7 << 6, light=100, clip_x0=250, clip_y0=250,
             clip_x1=250, clip_y1=250),
        poly(fan(400, 60, 60, 5), color=7 << 6, light=100, clip_x0=200, clip_y0=10,
             clip_x1=100, clip_y1=50),  # empty: x0 > x1
    ]
    cases.append(("clip rectangles", s))
    s = base_scene(6)
    s.polygons = [
        poly(fan(120, 120, 80, 7), flags=STIPPLED, color=21 << 6, light=240),
        poly([(250, 20), (480, 60), (300, 200)], flags=STIPPLED, color=22 << 6, light=140),
        poly(textured_quad(40, 220, 200, 370, 64 * 8, 64 * 8), flags=STIPPLED | TEXTURED | 1 | 8,
             tone=7, color=23 << 6, light=200),
        poly(fan(120, 120, 100, 8), color=2 << 6, light=50),  # shows through the holes
    ]
    cases.append(("stipple", s))
    return cases


def pixels_cases():
    cases = []
    s = base_scene(7)
    s.polygons = [
        # solid translucent: unclaimed, the solid behind it shows
        poly(fan(80, 80, 60, 6), flags=TRANSLUCENT, color=1 << 6, light=100),
        poly(fan(80, 80, 70, 8), color=2 << 6, light=120),
        # textured translucent over textured opaque
        poly(textured_quad(200, 20, 330, 150, 32 * 8, 32 * 8, (1.5, 1.5, 1.5, 1.5)),
             flags=TEXTURED | TRANSLUCENT, tone=9, texture=3 | (2 << 6), color=3 << 6, light=255),
        poly(textured_quad(180, 10, 350, 170, 64 * 8, 64 * 8, (3.0, 3.5, 4.0, 3.5)),
             flags=TEXTURED | 1 | 8, tone=1, texture=5 | (4 << 6) | 0x1000, color=4 << 6,
             light=180),
        # flat_color direct colours: pure red, and black despite the palette
        poly([(380, 20), (480, 20), (430, 120)], flat_color=raster.to_i32(0x80FF0000)),
        poly([(380, 130), (480, 130), (430, 230)], flat_color=raster.to_i32(0x80000000),
             color=5 << 6, light=255),
    ]
    cases.append(("pixel paths", s))

    # Seams: a 32-wide texture whose texels are their own column numbers
    # (mod 16), sampled near u = 0.25 texel with and without seamless u.
    s = base_scene(8)
    sheet = s.sheets[0]
    for y in range(32):
        for x in range(32):
            put_texel(sheet, 0, 0, x, y, (x * 5 + 3) % 15)
    z = (1.0, 1.0, 1.0, 1.0)
    for k, flags in enumerate((0, SEAM_U, SEAM_V, SEAM_U | SEAM_V)):
        y0 = 10 + 90 * k
        s.polygons.append(poly(textured_quad(20, y0, 120, y0 + 80, 2.0, 2.0, z),
                               flags=TEXTURED | flags, tone=2, color=6 << 6, light=255))
        s.polygons.append(poly(textured_quad(140, y0, 340, y0 + 80, 64 * 8 * 2, 16 * 8, z),
                               flags=TEXTURED | flags, tone=2, color=6 << 6, light=255))
    # Mirror past the width: u from 0 to 3 texture widths
    for k, flags in enumerate((MIRROR_U, MIRROR_V, MIRROR_U | MIRROR_V | SEAM_U | SEAM_V)):
        y0 = 10 + 120 * k
        s.polygons.append(poly(textured_quad(360, y0, 480, y0 + 100, 96 * 8, 96 * 8, z),
                               flags=TEXTURED | flags, tone=4, color=7 << 6, light=255))
    cases.append(("seams and mirrors", s))

    # Levels of a 32x1024 texture, trilinear blends from near to far, and
    # the microtexture closer than level 0.
    s = base_scene(9)
    far = [4.0, 4.0, 900.0, 900.0]
    s.polygons = [
        poly(textured_quad(10, 10, 120, 370, 32 * 8, 1024 * 8, far),
             flags=TEXTURED | (5 << 3), tone=10, texture=7, color=8 << 6, light=255, lod=450),
        poly(textured_quad(130, 10, 250, 370, 128 * 8, 128 * 8, far),
             flags=TEXTURED | 2 | (2 << 3) | SEAM_U, tone=11, texture=9 | (3 << 6),
             color=9 << 6, light=230, lod=500),
        poly(textured_quad(260, 10, 370, 370, 64 * 8, 64 * 8, [0.5, 0.5, 20.0, 20.0]),
             flags=TEXTURED | 1 | 8 | MICRO | (1 << 10), tone=12, texture=11 | 0x6000,
             color=10 << 6, light=200, lod=600),
        poly(textured_quad(380, 10, 490, 370, 64 * 8, 64 * 8, [0.25, 0.25, 40.0, 40.0]),
             flags=TEXTURED | TRANSLUCENT | 1 | 8 | MICRO | (3 << 10), tone=13,
             texture=13 | 0xA000, color=11 << 6, light=255, lod=900),
        poly(textured_quad(370, 0, 496, 384, 32 * 8, 32 * 8), flags=TEXTURED, tone=14,
             color=12 << 6, light=70),
    ]
    cases.append(("levels, trilinear and microtexture", s))

    # Translucent texel 15: a texture of holes with islands of texels.
    s = base_scene(10)
    for y in range(64):
        for x in range(64):
            v = 15 if ((x // 4 + y // 4) % 3) else (x + y) % 15
            put_texel(s.sheets[1], 64, 0, x, y, v)
    s.polygons = [
        poly(textured_quad(20, 20, 300, 300, 64 * 8, 64 * 8, (1.0,) * 4),
             flags=TEXTURED | TRANSLUCENT | 1 | 8, tone=15, texture=2 | 0x1000, color=13 << 6,
             light=255),
        poly(textured_quad(320, 20, 480, 300, 64 * 8, 64 * 8, (1.0,) * 4),
             flags=TEXTURED | 1 | 8, tone=15, texture=2 | 0x1000, color=13 << 6, light=255),
        poly(fan(200, 200, 190, 8), color=14 << 6, light=160),
    ]
    cases.append(("translucent texel 15", s))

    for bright in (0, 40, 100, 128, 255):
        s = base_scene(11)
        s.brightness = bright
        s.polygons = [poly(fan(100 + 70 * (k % 5), 80 + 120 * (k // 5), 40, 6),
                           color=(k * 37) << 6, light=k * 25) for k in range(10)]
        cases.append(("brightness %d" % bright, s))
    return cases


def layers_cases():
    cases = []
    rng = random.Random(12)
    s = base_scene(12, sheets=False)
    s.below = array("I", ((0xFF000000 | rng.getrandbits(24)) if rng.random() < 0.7 else
                          rng.getrandbits(24) for _ in range(raster.WIDTH * raster.HEIGHT)))
    s.above = array("I", ((0xFF000000 | rng.getrandbits(24)) if rng.random() < 0.1 else 0
                          for _ in range(raster.WIDTH * raster.HEIGHT)))
    s.polygons = [poly(fan(250, 190, 150, 8), color=3 << 6, light=200)]
    cases.append(("tile surfaces", s))
    t = base_scene(12, sheets=False)
    t.below, t.above, t.polygons, t.render_test = s.below, s.above, s.polygons, True
    cases.append(("render test mode", t))
    u = base_scene(12, sheets=False)
    u.below = s.below[:1000]  # short surfaces: the rest reads as transparent
    u.above = array("I")
    u.polygons = s.polygons
    cases.append(("short surfaces", u))
    v = base_scene(13, sheets=False)
    v.palette = v.palette[:4100]
    v.color_xlat = v.color_xlat[:0x2100]
    v.luma = b""
    v.polygons = [poly(fan(100 + 60 * k, 100, 25, 5), color=k << 6, light=255)
                  for k in range(7)]
    v.polygons += [poly(textured_quad(20, 200, 480, 380, 64 * 8, 32 * 8), flags=TEXTURED | 1,
                        tone=3, color=2 << 6, light=255)]
    cases.append(("short memories", v))
    return cases


def random_polygon(rng, extra=0):
    n = rng.choice((3, 3, 4, 4, 5, 6, 8))
    cx, cy = rng.uniform(-20, 516), rng.uniform(-20, 404)
    r = rng.uniform(2, 60)
    textured = rng.random() < 0.6
    z0 = rng.uniform(0.5, 300)
    tex_w, tex_h = rng.randrange(4), rng.randrange(6)
    flags = (tex_w | tex_h << 3) if textured else 0
    flags |= TEXTURED if textured else 0
    for bit in (TRANSLUCENT, STIPPLED, SEAM_U, SEAM_V, MIRROR_U, MIRROR_V, MICRO):
        if rng.random() < 0.2:
            flags |= bit
    flags |= rng.randrange(4) << 10
    corners = []
    for k in range(n):
        a = 2 * math.pi * k / n + rng.uniform(-0.2, 0.2)
        corners.append((cx + r * math.cos(a) + extra, cy + r * math.sin(a),
                        z0 * rng.uniform(0.8, 1.25), rng.uniform(0, 4000), rng.uniform(0, 4000)))
    cx0 = rng.choice((0, rng.randrange(0, 300)))
    cy0 = rng.choice((0, rng.randrange(0, 200)))
    full = rng.random() < 0.5  # a window over the whole (widened) picture
    return poly(corners, flags=flags, tone=rng.randrange(256), texture=rng.getrandbits(16),
                color=rng.getrandbits(16), light=rng.randrange(256),
                lod=rng.randrange(-600, 2400), clip_x0=cx0 + extra, clip_y0=cy0,
                clip_x1=(496 + 2 * extra) if full else (rng.randrange(cx0, 496) + extra),
                clip_y1=rng.choice((384, rng.randrange(cy0, 384))),
                flat_color=raster.to_i32(rng.getrandbits(32) | 0x80000000)
                if rng.random() < 0.1 else 0)


def random_cases():
    cases = []
    for seed in (21, 22):
        rng = random.Random(seed)
        s = base_scene(seed)
        s.polygons = [random_polygon(rng) for _ in range(150)]
        cases.append(("random %d" % seed, s))
    # The same scene flushed with 64 extra columns on each side.
    for extra in (0, 64):
        rng = random.Random(23)
        s = base_scene(23)
        s.extra_width = extra
        s.polygons = [random_polygon(rng, extra) for _ in range(120)]
        cases.append(("widescreen %d" % extra, s))
    return cases


# --- running and comparing -----------------------------------------------------

def run_tool(scene_path, out_path, threads):
    result = subprocess.run([TOOL, scene_path, out_path, "--threads", str(threads)],
                            capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise AssertionError("soft_render failed: " + result.stderr)
    count = int(result.stdout.split()[1])
    pixels = array("I")
    with open(out_path, "rb") as f:
        pixels.frombytes(f.read())
    if sys.byteorder != "little":
        pixels.byteswap()
    return pixels, count


def write_ppm(path, pixels):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (raster.WIDTH, raster.HEIGHT))
        f.write(bytes(b for p in pixels for b in (p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF)))


def slug(name):
    return "".join(c if c.isalnum() else "_" for c in name)


class Reference(unittest.TestCase):
    def check(self, name, scene, reference=True):
        base = os.path.join(OUT, slug(name))
        scene_path = base + ".scene"
        raster.write_scene(scene_path, scene)
        pictures = [run_tool(scene_path, base + ".t%d.raw" % t, t) for t in THREADS]
        for t, (pixels, count) in zip(THREADS[1:], pictures[1:]):
            self.assertEqual(count, pictures[0][1], "%s: pixel count with %d threads" % (name, t))
            self.assertTrue(pixels == pictures[0][0], "%s: picture with %d threads" % (name, t))
        if reference:
            expected, count = raster.render(raster.read_scene(scene_path))
            actual = pictures[0][0]
            if expected != actual:
                write_ppm(base + ".expected.ppm", expected)
                write_ppm(base + ".actual.ppm", actual)
                write_ppm(base + ".diff.ppm",
                          [0xFFFFFF if a != b else 0 for a, b in zip(expected, actual)])
                bad = [i for i in range(len(expected)) if expected[i] != actual[i]]
                i = bad[0]
                self.fail("%s: %d pixels differ, first at (%d, %d): expected %08x, got %08x; "
                          "pictures in %s" % (name, len(bad), i % raster.WIDTH, i // raster.WIDTH,
                                              expected[i], actual[i], OUT))
            self.assertEqual(pictures[0][1], count, "%s: pixel count" % name)
        for t in THREADS:
            os.remove(base + ".t%d.raw" % t)
        return pictures[0]

    def run_cases(self, cases):
        for name, scene in cases:
            with self.subTest(name):
                self.check(name, scene)

    def test_group(self):
        if GROUP == "shapes":
            self.run_cases(shapes_cases())
        elif GROUP == "pixels":
            self.run_cases(pixels_cases())
        elif GROUP == "layers":
            self.run_cases(layers_cases())
        elif GROUP == "random":
            cases = random_cases()
            self.run_cases(cases)
            narrow = self.check("widescreen 0 again", cases[2][1], reference=False)
            wide = self.check("widescreen 64 again", cases[3][1], reference=False)
            self.assertTrue(narrow[0] == wide[0], "a widened frame gives the 4:3 picture")
            self.assertEqual(narrow[1], wide[1])
        elif GROUP == "bench":
            path = os.path.join(OUT, "bench.scene")
            subprocess.run([TOOL, "--bench-scene", "1", path], check=True)
            self.check("bench frame", raster.read_scene(path),
                       reference=True)
        else:
            self.fail("unknown group " + GROUP)


if __name__ == "__main__":
    TOOL, OUT, GROUP = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(OUT, exist_ok=True)
    unittest.main(argv=sys.argv[:1])
