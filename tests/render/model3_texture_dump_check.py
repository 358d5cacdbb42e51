#!/usr/bin/env python3
"""A Model 3 texture dump read back by outside readers: the test program
writes its FilesAndIndex dump into OUT_DIR; every texture of the index must
pass pngcheck and, read by Python PIL, hold exactly the texels of the place
its "info" text names, decoded here from the texel formats' own rules (fully
opaque unless the texture is marked "cut").

    model3_texture_dump_check.py TEST_PROGRAM OUT_DIR
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys

from PIL import Image

from probe_checks import check, failures

program, out = sys.argv[1:3]

if shutil.which("pngcheck") is None:
    print("pngcheck is not installed (scripts/setup.sh installs it)")
    sys.exit(77)

FORMATS = ["T1RGB5", "A4L4 (low byte)", "L4A4 (low byte)", "A4L4 (high byte)", "L4A4 (high byte)",
           "L8 (low byte)", "L8 (high byte)", "RGBA4", "L4 (bits 0-3)", "L4 (bits 4-7)", "L4 (bits 8-11)",
           "L4 (bits 12-15)"]


def texel(page, x, y):
    # The test program fills texture memory by this rule.
    return (x * 0x9E1 + y * 0x3A7 + page * 0x5555) & 0xFFFF


def decode(fmt, t):
    """R, G, B, A in 0..1 of one 16-bit texel."""
    def n4(v):
        return (v & 15) / 15

    if fmt == 0:
        return ((t >> 10 & 31) / 31, (t >> 5 & 31) / 31, (t & 31) / 31, 0 if t & 0x8000 else 1)
    if 1 <= fmt <= 4:
        lum, alpha = {1: (0, 4), 2: (4, 0), 3: (8, 12), 4: (12, 8)}[fmt]
        return (n4(t >> lum),) * 3 + (n4(t >> alpha),)
    if fmt in (5, 6):
        v = (t >> (8 * (fmt - 5))) & 255
        return (v / 255,) * 3 + (0 if v == 255 else 1,)
    if fmt == 7:
        return (n4(t >> 12), n4(t >> 8), n4(t >> 4), n4(t))
    if 8 <= fmt <= 11:
        v = (t >> (4 * (fmt - 8))) & 15
        return (v / 15,) * 3 + (0 if v == 15 else 1,)
    return (0, 0, 0, 0)


def byte(v):
    return int(math.floor(min(max(v, 0), 1) * 255 + 0.5))


shutil.rmtree(out, ignore_errors=True)
env = dict(os.environ, VRN_M3DUMP_DIR=out)
r = subprocess.run([program, "--gtest_filter=Model3Dump.FilesAndIndex"], env=env, capture_output=True, text=True)
check(r.returncode == 0, "the test program failed:\n" + r.stdout[-2000:] + r.stderr[-2000:])

with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
    line = next(l for l in f if l.startswith("const DATA = "))
data = json.loads(line[len("const DATA = "):].rstrip().rstrip(";"))
check(data["unit"] == "draws", "unit %r" % data.get("unit"))
textures = data["textures"]
check(len(textures) == 4, "%d textures in the index" % len(textures))

forced = 0  # texels the file shows opaque though they decode translucent
kept = 0    # translucent texels a cut texture keeps
for tex in textures:
    name = tex["file"]
    check(re.fullmatch(r"tex_[0-9a-f]{16}\.png", name) is not None, name + ": not a texture name")
    m = re.fullmatch(r"(.*), page (\d+) at (\d+),(\d+), wrap (.+) / (.+)", tex["info"])
    check(m is not None, name + ": info " + tex["info"])
    if not m:
        continue
    fmt = FORMATS.index(m.group(1)) if m.group(1) in FORMATS else 99
    page, x0, y0 = int(m.group(2)), int(m.group(3)), int(m.group(4))
    w, h = tex["w"], tex["h"]
    path = os.path.join(out, name)
    r = subprocess.run(["pngcheck", "-q", path], capture_output=True, text=True)
    check(r.returncode == 0, name + ": pngcheck: " + r.stdout + r.stderr)
    with Image.open(path) as im:
        check(im.size == (w, h), name + ": PIL size %r, index %dx%d" % (im.size, w, h))
        check(im.mode == "RGBA", name + ": PIL mode " + im.mode)
        got = im.convert("RGBA").tobytes()
    expect = bytearray()
    for i in range(h):
        for j in range(w):
            rgba = [byte(c) for c in decode(fmt, texel(page, (x0 + j) & 2047, (y0 + i) & 1023))]
            if rgba[3] < 255:
                if tex["cut"]:
                    kept += 1
                else:
                    forced += 1
                    rgba[3] = 255
            expect += bytes(rgba)
    check(got == bytes(expect), name + ": the pixels are not the texels of " + tex["info"])

# The fixture is only worth something if both rules were exercised.
check(forced > 0, "no opaque texture had translucent texels")
check(kept > 0, "no cut texture had translucent texels")
print("%d failed" % len(failures) if failures else "all %d textures read back" % len(textures))
sys.exit(1 if failures else 0)
