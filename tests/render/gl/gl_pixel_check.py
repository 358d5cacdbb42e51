#!/usr/bin/env python3
"""Single polygons through render_probe --backend opengl against the pixel
stage of picref/gpu_pixel.py: every pixel at least 2 pixels inside the
polygon's triangles must be exact (along the diagonal a 2x2 quad straddles
both triangles, and the driver's derivatives there are its own) (the depths are powers of two, so the float steps
leave nothing to round differently). Cases: textured, cut-out, stipple at
scale 2, mirrored repeats, seams without smooth wrap, trilinear levels, the
microtexture and 16 anisotropic taps.

    gl_pixel_check.py RENDER_PROBE OUT_DIR
Run under MESA_GL_VERSION_OVERRIDE=4.1 for the no-compute path.
"""
import os
import shutil
import struct
import subprocess
import sys

# A display of its own for each run, whatever else runs beside it.
UNDER_XVFB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "under_xvfb.py")

import numpy as np
from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
picref = os.path.join(here, "..", "..", "tools", "picref")
sys.path.insert(0, picref)
import gpu_pixel  # noqa: E402

probe, out = sys.argv[1:3]
if not shutil.which("Xvfb"):
    print("Xvfb is missing (package xvfb)")
    sys.exit(77)
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
subprocess.run([sys.executable, os.path.join(picref, "scene.py"), "--out", out, "--case", "textured"], check=True,
               stdout=subprocess.DEVNULL)
base = os.path.join(out, "textured")
# No tile layers in front: the polygon's own pixels reach the capture.
for name in ("tile.bin", "char.bin"):
    path = os.path.join(base, name)
    with open(path, "wb") as f:
        f.write(bytes(os.path.getsize(path)))


def bits(v):
    return "%08x" % struct.unpack("<I", struct.pack("<f", v))[0]


def quad(x0, y0, x1, y1, z, u0, v0, u1, v1, header, texture=0x0041, colour=0x155, light=200, tone=3, lod=0,
         z_right=None):
    """An axis-aligned quad, texture points in eighths of a texel."""
    zr = z if z_right is None else z_right
    corners = [(x0, y0, z, u0, v0), (x1, y0, zr, u1, v0), (x1, y1, zr, u1, v1), (x0, y1, z, u0, v1)]
    head = "polygon 4 %d %d %d %d %d %d 0 0 495 383 0" % (header, tone, texture, colour << 6, light, lod)
    return head + " " + " ".join(" ".join(bits(c) for c in corner) for corner in corners) + "\n", (x0, y0, x1, y1)


SIZE64 = 0x09  # 64 x 64 texels
cases = {
    "textured": (quad(100, 80, 300, 260, 1.0, 0, 0, 1600, 1440, 0x4000 | SIZE64), 1, 0),
    "cutout": (quad(60, 40, 220, 200, 1.0, 0, 0, 1280, 1280, 0x6000 | SIZE64), 1, 0),
    "stipple2": (quad(50, 50, 200, 180, 1.0, 0, 0, 1200, 1040, 0xC000 | SIZE64), 2, 0),
    "mirror": (quad(40, 40, 400, 300, 1.0, -700, -500, 4000, 3000, 0x4300 | SIZE64), 1, 0),
    "seams": (quad(40, 40, 400, 300, 1.0, -300, -900, 5000, 4000, 0x4000 | SIZE64), 1, 0),
    "levels": (quad(80, 60, 420, 320, 4.0, 0, 0, 5000, 4000, 0x4000 | SIZE64, lod=64), 1, 0),
    "micro": (quad(60, 60, 300, 300, 1.0, 0, 0, 1900, 1900, 0x5000 | 0x0400 | SIZE64, lod=300), 1, 0),
    "taps16": (quad(60, 60, 440, 320, 1.0, 0, 0, 9000, 1600, 0x4000 | SIZE64, z_right=2.0), 1, 16),
}

jobs = []
for name, ((line, rect), scale, taps) in cases.items():
    folder = os.path.join(out, "case_" + name)
    shutil.copytree(base, folder)
    with open(os.path.join(folder, "frame.txt"), "w") as f:
        f.write(line)
    args = [probe, "--backend", "opengl", "--scale", str(scale), "--scene", folder, "--out",
            os.path.join(out, name + ".png"), "--dump-geometry", os.path.join(out, name + ".bin")]
    if taps:
        args += ["--anisotropy", str(taps)]
    jobs.append(" ".join('"%s"' % a for a in args) + " >/dev/null || exit 1\n")
with open(os.path.join(out, "run.sh"), "w") as f:
    f.writelines(jobs)
r = subprocess.run([sys.executable, UNDER_XVFB, "sh", os.path.join(out, "run.sh")],
                   capture_output=True, text=True)
if r.returncode != 0:
    print("FAIL: the probes did not run: " + r.stdout + r.stderr)
    sys.exit(1)

sheets = gpu_pixel.read_sheets(base)
luma = open(os.path.join(base, "luma.bin"), "rb").read()
failures = []
# Every third pixel of every third row (the reference is plain Python).
step = 3
for name, ((line, rect), scale, taps) in cases.items():
    geometry = gpu_pixel.read_geometry(os.path.join(out, name + ".bin"))
    stage = gpu_pixel.PixelStage(geometry, sheets, luma, scale=scale, quality=taps)
    picture = np.asarray(Image.open(os.path.join(out, name + ".png")).convert("RGB"))
    background = tuple(int(c) for c in picture[0, 0])
    x0, y0, x1, y1 = (int(v * scale) for v in rect)
    margin = 2 * scale
    bad = 0
    drawn = 0
    first = None
    # The quad is drawn as a fan from its first corner: the diagonal runs
    # from (x0, y0) to (x1, y1).
    dx, dy = x1 - x0, y1 - y0
    length = (dx * dx + dy * dy) ** 0.5
    checked = 0
    for py in range(y0 + margin, y1 - margin, step):
        for px in range(x0 + margin, x1 - margin, step):
            if abs((px + 0.5 - x0) * dy - (py + 0.5 - y0) * dx) / length < margin:
                continue
            checked += 1
            want = stage.pixel(0, px, py)
            if want is None:
                want = background
            else:
                drawn += 1
            got = tuple(int(c) for c in picture[py, px])
            if got != want:
                bad += 1
                if first is None:
                    first = (px, py, got, want)
    if bad or drawn == 0:
        failures.append(name)
        print("FAIL: %s: %d pixels differ (first at %s), %d drawn" % (name, bad, first, drawn))
    else:
        print("%s: %d pixels exact (%d drawn)" % (name, checked, drawn))
print("%d failed" % len(failures) if failures else "every polygon pixel matches the reference")
sys.exit(1 if failures else 0)
