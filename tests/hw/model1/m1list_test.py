#!/usr/bin/env python3
"""The display-list processor against its reference model: fixed lists are
turned into polygons by tests/tools/picref/m1list.py and by the processor
(through m1_list_run), and the two must agree bit for bit; the reference
itself is held to the board's rules case by case, with pictures drawn by
raster.py where a picture says it best. Lists that differ are written, both
ways, to test-out/m1list/ in the working folder.

Usage: m1list_test.py PATH/TO/m1_list_run [unittest arguments]"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "picref"))
import m1list  # noqa: E402
import raster  # noqa: E402

RUN = None
f32 = raster.f32

# Palette entry 0x1000 + n for attribute n; colour tables that give back
# the component scaled by the shade, so every shade is its own colour.
PALETTE = [0] * 0x2000
for n, rgb in enumerate([(31, 0, 0), (0, 31, 0), (0, 0, 31), (31, 31, 31), (20, 10, 5), (3, 17, 29)]):
    PALETTE[0x1000 + n] = rgb[0] | (rgb[1] << 5) | (rgb[2] << 10)
XLAT = [0] * 0x6000
for table in range(3):
    for c in range(32):
        for shade in range(64):
            XLAT[((c | (table << 5)) << 8) | shade] = ((c * (shade + 1)) >> 6) << 3

IDENTITY = [1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0, 0, 0, 0]


def screen_list(extra=None):
    """A list with a full-screen view port centred at (248, 192), focal
    lengths 400 and attributes 0-5 at 0x40000."""
    dl = m1list.List()
    dl.attributes(0x40000, [0, 1, 2, 3, 4, 5, 0x400 | 1, 0x800 | 2])
    dl.viewport(248, 422 - 192, 0, 422 - 383, 495, 422)
    dl.focal(100.0, 100.0)
    if extra:
        extra(dl)
    return dl


def lit(dl, first=0):
    """A light straight into the screen and full ambient materials."""
    dl.light(0.0, 0.0, -1.0)
    dl.materials(first, [0x00FF00FF])  # diffuse 1, ambient 0, specular 1


def quad_data(z=10.0, size=2.0, flags=0x0001 | 0x0200 | 0x0400 | 0x4000, cx=0.0, cy=0.0):
    """A square facing the eye: start vertices top left (F) and top right
    (E), one record adding the bottom left (P) and bottom right (Q), so
    that E, F, P, Q go round it."""
    h = size / 2
    return m1list.object_data([cx - h, cy + h, z], [cx + h, cy + h, z],
                              [(flags, [0.0, 0.0, -1.0], [cx - h, cy - h, z], [cx + h, cy - h, z])])


def run_both(test, name, lists, frames=1, rom=b"", extra=0, hud=(0, 0), first_frame=0):
    """The frames from the reference and the processor; fails on any difference."""
    args = dict(palette=PALETTE, xlat=XLAT, rom=rom, frames=frames, first_frame=first_frame,
                extra=extra, hud_left=hud[0], hud_right=hud[1])
    expected = m1list.run(lists, **args)
    with tempfile.TemporaryDirectory() as work:
        src, out = os.path.join(work, "in.bin"), os.path.join(work, "out.bin")
        m1list.write_input(src, lists, **args)
        result = subprocess.run([RUN, src, out], capture_output=True, text=True)
        test.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            got = f.read()
    want = m1list.pack_frames(expected)
    if got != want:
        folder = os.path.join("test-out", "m1list")
        os.makedirs(folder, exist_ok=True)
        for suffix, data in (("processor", got), ("reference", want)):
            with open(os.path.join(folder, "%s.%s.bin" % (name, suffix)), "wb") as f:
                f.write(data)
        test.fail("%s: the processor's frames differ from the reference's (both in %s)" % (name, folder))
    return expected, result.stderr


def corners(poly):
    return [(v[0], v[1]) for v in poly.vertices[:poly.count]]


def picture(polys, extra=0):
    scene = raster.Scene()
    scene.palette, scene.color_xlat = PALETTE, XLAT
    scene.extra_width = extra
    scene.polygons = list(polys)
    return raster.render(scene)


def object_2d(dl, points, flags=0x0001 | 0x0200, attribute=0x40003, shade=63):
    """A 2D object whose one quadrilateral has the four screen points."""
    cx, cy = 248.0, 192.0

    def vertex(p):
        return (p[0] - cx, cy - p[1], 1.0)
    a, b, c, d = (vertex(p) for p in points)
    dl.object_2d(attribute, a, b, [(flags, shade, c, 1.0, d)])


class Emit(unittest.TestCase):
    def emit(self, points, extra=0):
        proc = m1list.Processor()
        proc.extra, proc.emitted, proc.capped = extra, 0, False
        proc.left, proc.top, proc.right, proc.bottom = 0, 0, 495, 383
        out = []
        proc.emit([m1list.Vertex(sx=f32(x), sy=f32(y)) for x, y in points], 0x123456, False, out)
        return out

    def test_nine_corners_make_two_fans(self):
        ring = [(200 + 80 * math.cos(2 * math.pi * k / 9), 200 + 80 * math.sin(2 * math.pi * k / 9))
                for k in range(9)]
        out = self.emit(ring)
        self.assertEqual([p.count for p in out], [8, 3])
        first, second = corners(out[0]), corners(out[1])
        self.assertEqual(second[0], first[0])
        self.assertEqual(second[1], first[7])

    def test_a_point_is_a_one_pixel_square(self):
        out = self.emit([(100.5, 50.5)] * 4)
        self.assertEqual(len(out), 1)
        self.assertEqual(corners(out[0]), [(100.0, 50.0), (101.0, 50.0), (101.0, 51.0), (100.0, 51.0)])
        self.assertEqual(picture(out)[1], 1)

    def test_a_line_is_a_one_pixel_rectangle(self):
        out = self.emit([(100.5, 50.5), (140.5, 50.5), (140.5, 50.5), (100.5, 50.5)])
        self.assertEqual(corners(out[0]), [(100.0, 51.0), (100.0, 50.0), (141.0, 50.0), (141.0, 51.0)])
        self.assertEqual(picture(out)[1], 41)

    def test_extra_width_moves_corners_and_widens_the_clip(self):
        out = self.emit([(10.0, 10.0), (60.0, 10.0), (60.0, 60.0)], extra=64)
        p = out[0]
        self.assertEqual((p.clip_x0, p.clip_y0, p.clip_x1, p.clip_y1), (0, 0, 624, 384))
        self.assertTrue(all(x > 64 for x, _ in corners(p)))

    def test_outline_grows_by_half_a_pixel(self):
        out = self.emit([(10.0, 10.0), (20.0, 10.0), (20.0, 20.0), (10.0, 20.0)])
        self.assertEqual(corners(out[0]), [(9.5, 9.5), (20.5, 9.5), (20.5, 20.5), (9.5, 20.5)])


class AgainstProcessor(unittest.TestCase):
    def test_empty_and_unknown_lists(self):
        dl = m1list.List()
        dl.u32(0x0000FFFF)
        frames, _ = run_both(self, "unknown", dl.words())
        self.assertEqual(frames[0], ([], []))
        nops = [0] * m1list.LIST_WORDS
        frames, _ = run_both(self, "nops", nops)
        self.assertEqual(frames[0], ([], []))

    def test_polygon_ram_object_and_2d_object(self):
        def body(dl):
            lit(dl)
            dl.polygon_ram(0x100, quad_data())
            dl.object(0x40000, 0x800100)
            object_2d(dl, [(10, 10), (60, 12), (58, 50), (12, 48)])
        frames, _ = run_both(self, "ram_and_2d", screen_list(body).words())
        scene, overlay = frames[0]
        self.assertEqual(len(scene), 2)
        self.assertEqual(overlay, [])
        # The square: 2 units at depth 10 with focal 400 is 80 pixels across,
        # half a pixel more each side.
        xs = sorted({x for x, _ in corners(scene[-1])})
        self.assertEqual((xs[0], xs[-1]), (208.0 - 0.5, 288.0 + 0.5))

    def test_2d_records_of_every_kind(self):
        def body(dl):
            cx, cy = 248.0, 192.0

            def v(x, y):
                return (x - cx, cy - y, 1.0)
            stipple, quad, tri = 1 << 13, 0x0001 | 0x0200, 0x0002 | 0x0100
            dl.object_2d(0x40000, v(20, 20), v(80, 20), [
                (quad | stipple, 40, v(20, 70), 2.0, v(80, 70)),       # palette entry 0's colour
                (quad | stipple | (1 << 12), 63, v(5, 5), 3.0, v(5, 5)),
                (tri, 20, v(140, 90), 0.0, None),                      # a triangle, depth of P
                (quad & ~0x0300, 10, v(200, 100), 1.0, v(210, 130)),   # vertices only
                (quad | (1 << 12), 50, v(260, 160), 0.5, v(300, 170)),
            ])
            # All four corners on one point: dropped when stippled, else a
            # one-pixel square.
            for flags in (quad | stipple, quad):
                dl.object_2d(0x40003, v(100, 100), v(100, 100), [(flags, 63, v(100, 100), 1.0, v(100, 100))])
        frames, _ = run_both(self, "records_2d", screen_list(body).words())
        scene = frames[0][0]
        self.assertEqual(len(scene), 5)
        squares = [p for p in scene if corners(p) == [(99.5, 99.5), (100.5, 99.5), (100.5, 100.5), (99.5, 100.5)]]
        self.assertEqual(len(squares), 1)
        self.assertFalse(squares[0].flags & 0x8000)
        self.assertTrue(any(p.flags & 0x8000 for p in scene))
        palette0 = m1list.widen5(0)  # entry 0 is 0: black, halved
        self.assertTrue(any(p.flat_color & 0xFFFFFF == palette0 for p in scene))

    def test_overlay_objects_only_in_pass_1(self):
        def body(dl):
            lit(dl)
            dl.polygon_ram(0, quad_data())
            dl.object(0x40001, 0x800000, overlay=True)
        frames, _ = run_both(self, "overlay", screen_list(body).words())
        self.assertEqual(len(frames[0][0]), 0)
        self.assertEqual(len(frames[0][1]), 1)

    def test_rom_objects_clipped_on_every_plane(self):
        rom = b""
        rng = random.Random(30)
        data = []
        for k in range(40):
            words = quad_data(z=rng.uniform(-5, 40), size=rng.uniform(1, 60),
                              cx=rng.uniform(-30, 30), cy=rng.uniform(-30, 30),
                              flags=0x0001 | 0x0200 | 0x0400 | 0x4000 | ((k % 4) << 17))
            data.append(len(rom) // 4)
            rom += struct.pack("<%dI" % len(words), *words)

        def body(dl):
            lit(dl)
            dl.materials(1, [0x0040A080, 0x05C08020, 0x01FF2020])
            dl.specular(True)
            dl.matrix([0.8, 0.6, 0.0, -0.6, 0.8, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 5.0])
            for k, at in enumerate(data):
                dl.object(0x40000 + (k % 6), at)
        frames, _ = run_both(self, "rom_clipped", screen_list(body).words(), rom=rom)
        self.assertGreater(len(frames[0][0]), 20)
        self.assertTrue(any(p.count > 4 for p in frames[0][0]), "some polygons were cut by planes")

    def test_random_lists(self):
        rng = random.Random(1)
        for case in range(6):
            dl = screen_list()
            lit(dl)
            dl.materials(0, [rng.getrandbits(32) for _ in range(16)])
            dl.specular(bool(case & 1))
            dl.offsets(rng.uniform(-20, 20), rng.uniform(-20, 20))
            data = []
            for k in range(30):
                flags = rng.choice([1, 2, 3]) | (rng.randrange(4) << 8) | (rng.randrange(4) << 10)
                flags |= rng.choice([0, 1 << 12, 1 << 13, 1 << 14]) | (rng.randrange(16) << 17)
                data += [flags] + [f32(rng.uniform(-1, 1)) for _ in range(3)]
                data += [f32(rng.uniform(-20, 20)), f32(rng.uniform(-20, 20)), f32(rng.uniform(-2, 60))]
                data += [f32(rng.uniform(-20, 20)), f32(rng.uniform(-20, 20)), f32(rng.uniform(-2, 60))]
            start = [f32(rng.uniform(-10, 10)), f32(rng.uniform(-10, 10)), f32(rng.uniform(1, 30))]
            dl.polygon_ram(0x2000, [m1list.f32_bits(v) for v in start * 2] +
                           [v if isinstance(v, int) else m1list.f32_bits(v) for v in data] + [0])
            dl.object(0x40000 + rng.randrange(6), 0x802000)
            dl.viewport(200, 250, 30, 100, 400, 380)
            dl.object(0x40000 + rng.randrange(6), 0x802000, limit=7)
            run_both(self, "random%d" % case, dl.words(), first_frame=case)

    def test_odd_frames_rotate_the_channels(self):
        def body(dl):
            lit(dl)
            dl.polygon_ram(0, quad_data())
            dl.object(0x40000 + 6, 0x800000)  # attribute 0x400 | 1: luminous, rotating
        frames, _ = run_both(self, "rotate", screen_list(body).words(), frames=2)
        even, odd = frames[0][0][0].flat_color & 0xFFFFFF, frames[1][0][0].flat_color & 0xFFFFFF
        self.assertEqual(even, 0x00FF00, "green, full shade (luminous)")
        self.assertEqual(odd, 0xFF0000, "green read through the red table on odd frames")

    def test_specular_exponents(self):
        # Normal (0, 0, -1), light (0.6, 0, 0.8): d = n.l = -0.8 (no diffuse
        # light), r = 2 d n.z - l.z = 0.8.
        for exponent, power in ((1, 1), (2, 2), (5, 4), (7, 8)):
            def body(dl, exponent=exponent):
                dl.light(0.6, 0.0, 0.8)
                dl.materials(0, [(exponent << 24) | (0x80 << 16)])  # specular 0.5, no diffuse
                dl.specular(True)
                dl.polygon_ram(0, quad_data())
                dl.object(0x40003, 0x800000)
            frames, _ = run_both(self, "exponent%d" % exponent, screen_list(body).words())
            expected_shade = int(min(1.0, 0.8 ** power * (0x80 / 255)) * 255) >> 2
            got = frames[0][0][0].flat_color & 0xFF
            want = m1list.widen5((31 * (expected_shade + 1)) >> 6)
            self.assertEqual(got, want, "exponent %d" % exponent)

    def test_hud_shift_lasts_thirty_frames(self):
        def both(dl):
            dl.offsets(1.0, 0.0)
            lit(dl)
            dl.polygon_ram(0, quad_data(cx=-8.0, size=1.0))   # screen x about 88
            dl.polygon_ram(64, quad_data(cx=8.0, size=1.0))   # about 408
            dl.object(0x40000, 0x800000)
            dl.object(0x40001, 0x800040)

        def left_only(dl):
            dl.offsets(1.0, 0.0)
            lit(dl)
            dl.polygon_ram(0, quad_data(cx=-8.0, size=1.0))
            dl.object(0x40000, 0x800000)
        lists = [screen_list(both).words()] + [screen_list(left_only).words()] * 40
        frames, _ = run_both(self, "hud", lists, frames=41, extra=64, hud=(100, 400))

        def left_x(frame):
            scene = frames[frame][0]
            return min(min(x for x, _ in corners(p)) for p in scene)
        base = left_x(0)
        shifted = [f for f in range(41) if left_x(f) != base]
        self.assertEqual(shifted, list(range(1, 31)))
        self.assertAlmostEqual(left_x(1), base - 64, places=3)

    def test_never_ending_objects_stop_at_the_cap(self):
        # Polygon RAM full of one word that reads as a drawing record and as
        # a vertex near (10, 10, 10): an object there never ends (the RAM
        # wraps) and makes one point-sized polygon per record.
        proc = m1list.Processor(cap=500)
        proc.polygon_ram = [m1list.bits_f32(0x41200201)] * m1list.POLYGON_RAM_WORDS
        dl = screen_list()
        dl.matrix([0.1, 0, 0, 0, 0.1, 0, 0, 0, 1.0, 0, 0, 0])
        for _ in range(20):
            dl.object(0x40000, 0x800000)
            dl.viewport(248, 230, 0, 39, 495, 422)
        frames = m1list.run(dl.words(), PALETTE, XLAT, frames=2, processor=proc)
        self.assertEqual([len(f[0]) for f in frames], [500, 500])
        self.assertEqual(proc.warnings, 1, "warned once, not once a frame")


def main():
    global RUN
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__ + "\n")
        return 2
    RUN = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=1)


if __name__ == "__main__":
    sys.exit(main())
