#!/usr/bin/env python3
"""Whole pictures of a Model 1/2 board stand-in: the tile layers composed by
the video and the 3D polygons drawn over them by the software renderer
(render_machine), against the prediction of the two independent references,
tiles.py for the layer surfaces and raster.py for the polygons and the
picture. Fails with the expected and actual pictures and a difference image
in the output folder.

Usage: soft_render_picture_test.py PATH/TO/soft_render OUTDIR"""
import os
import random
import subprocess
import sys
import unittest
from array import array

HERE = os.path.dirname(os.path.abspath(__file__))
PICREF = os.path.join(HERE, "..", "..", "tools", "picref")
sys.path.insert(0, PICREF)
sys.path.insert(0, HERE)
import raster  # noqa: E402
import tiles  # noqa: E402
import soft_render_reference_test as ref  # noqa: E402

TOOL = None
OUT = None


def fixture_keys(folder):
    keys = {}
    with open(os.path.join(folder, "fixture.txt")) as f:
        for line in f:
            parts = line.split()
            if parts and parts[0] != "polygon":
                keys[parts[0]] = parts[1:]
    return keys


def plain_fixture(keys):
    """Fixtures a board shows as they stand: every row, the whole tile RAM, no
    light-gun override, no framebuffer."""
    return (keys.get("rows") == ["0", "384"] and keys.get("tile_view_bytes") == ["65536"]
            and keys.get("window_override") == ["0"] and "framebuffer" not in keys
            and "override_sequence" not in keys)


def words(path, code):
    a = array(code)
    with open(path, "rb") as f:
        a.frombytes(f.read())
    if sys.byteorder != "little":
        a.byteswap()
    return a


class Pictures(unittest.TestCase):
    def test_fixtures(self):
        names = subprocess.run([sys.executable, os.path.join(PICREF, "tiles.py"), "--list"],
                               check=True, capture_output=True, text=True).stdout.split()
        fixtures = os.path.join(OUT, "fixtures")
        subprocess.run([sys.executable, os.path.join(PICREF, "tiles.py"), "--out", fixtures],
                       check=True, capture_output=True)
        checked = 0
        for k, name in enumerate(names):
            folder = os.path.join(fixtures, name)
            keys = fixture_keys(folder)
            if not plain_fixture(keys):
                continue
            with self.subTest(name):
                self.check(name, folder, keys, k)
                checked += 1
        self.assertGreater(checked, 3)

    def check(self, name, folder, keys, seed):
        direct = keys["direct_color"] == ["1"]
        brightness = int(keys["brightness"][0])
        rng = random.Random(seed)
        s = ref.base_scene(seed, sheets=not direct)
        s.palette = words(os.path.join(folder, "palette.bin"), "H")
        s.color_xlat = words(os.path.join(folder, "xlat.bin"), "H")
        if direct:
            s.luma = b""
            s.polygons = [ref.poly(ref.fan(rng.uniform(0, 496), rng.uniform(0, 384),
                                           rng.uniform(5, 60), rng.choice((3, 4, 6))),
                                   flags=rng.choice((0, ref.STIPPLED)),
                                   flat_color=raster.to_i32(rng.getrandbits(24) | 0x80000000))
                          for _ in range(40)]
        else:
            s.luma = s.luma[:0x8000]
            s.sheets = [sh[:0x80000] for sh in s.sheets]
            s.polygons = [ref.random_polygon(rng) for _ in range(80)]
        s.brightness = 40
        scene_path = os.path.join(OUT, name + ".scene")
        raster.write_scene(scene_path, s)

        # The prediction: tiles.py's surfaces and first pen, raster.py's 3D.
        s.below = words(os.path.join(folder, "below.rgba"), "I")
        s.above = words(os.path.join(folder, "above.rgba"), "I")
        pens = tiles.make_pens(s.palette, s.color_xlat, brightness, direct)
        s.background = tiles.rgba(pens[0])
        expected, count = raster.render(s)

        for threads in (1, 4):
            out = os.path.join(OUT, name + ".raw")
            result = subprocess.run([TOOL, "--fixture", folder, scene_path, out, "--threads",
                                     str(threads)], capture_output=True, text=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stderr)
            actual = words(out, "I")
            if actual != expected:
                base = os.path.join(OUT, name)
                ref.write_ppm(base + ".expected.ppm", expected)
                ref.write_ppm(base + ".actual.ppm", actual)
                ref.write_ppm(base + ".diff.ppm",
                              [0xFFFFFF if a != b else 0 for a, b in zip(expected, actual)])
                bad = [i for i in range(len(expected)) if expected[i] != actual[i]]
                i = bad[0]
                self.fail("%s: %d pixels differ, first at (%d, %d): expected %08x, got %08x; "
                          "pictures in %s" % (name, len(bad), i % 496, i // 496, expected[i],
                                              actual[i], OUT))
            self.assertEqual(int(result.stdout.split()[1]), count)


if __name__ == "__main__":
    TOOL, OUT = sys.argv[1], sys.argv[2]
    os.makedirs(OUT, exist_ok=True)
    unittest.main(argv=sys.argv[:1])
