#!/usr/bin/env python3
"""The made-up plans of m3_soft_plans.py that exercise the Real3D programs'
edges, drawn from their plan files by render_probe --model3 on a GPU
backend (vulkan or opengl), against the software rasteriser's picture:

- levels: the level of detail clamped at the last level, integer levels,
  the micro texture mixed in only below level 0;
- formats_and_wraps: the 12 texel formats (those with alpha inverted
  among them) under the 4 wrap modes; constant_texture: one texel value;
- alpha_edges: the alpha test discarding texel alpha 31/255 and keeping
  32/255, polygon alpha below 1/32 discarded, texture alpha in the opaque
  pass and in a translucent one;
- two_ranges and scroll_fog: two translucent ranges, the scroll fog, and
  line-of-sight requests under them;
- clips: polygons cut at the near and far planes and at the guard band;
- no_3d: a frame without 3D (the clip rectangle white under the top layer;
  on OpenGL no line-of-sight record is published);
- layers: both 2D layers off the origin with clip ranges, partly
  transparent texels over and under some 3D.

The capture is the backend's 496 x 384 frame with the plan in its top
left corner. Pictures by the parity rule (m3raster.py's mask identical, at
least 99.5 % of pixels within 2 levels); the line-of-sight record the GPU
publishes three frames on equal to the software's in bit 0 and within
10^-4 relative in depth. A "vulkan: " line in a GPU run fails it.

    m3_gpu_plans_check.py RENDER_PROBE PYTHON BACKEND OUT [--variant NAME|FLAGS|ENV]...

PYTHON runs m3raster.py (it needs numpy); a variant's FLAGS are
render_probe options separated by commas, its ENV KEY=VALUE settings.
"""
import os
import shutil
import struct
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from m3_checks import check, failures, picref, run  # noqa: E402
sys.path.insert(0, picref)
import m3_soft_plans  # noqa: E402
sys.path.insert(0, os.path.join(here, "..", "..", "tools"))
import imgcmp  # noqa: E402

CASES = ("levels", "formats_and_wraps", "constant_texture", "alpha_edges", "two_ranges", "scroll_fog", "clips",
         "no_3d", "layers")

probe, python, backend, out = sys.argv[1:5]
variants = []
rest = sys.argv[5:]
while rest:
    if rest[0] != "--variant" or len(rest) < 2:
        sys.exit("bad argument " + rest[0])
    name, flags, env = (rest[1].split("|") + ["", ""])[:3]
    variants.append((name, [f for f in flags.split(",") if f], dict(e.split("=", 1) for e in env.split(",") if e)))
    rest = rest[2:]
variants = variants or [("plain", [], {})]


def rgb_ppm(path, target, width=None, height=None):
    """The picture's colours (no alpha), its top left width x height, as a
    PPM."""
    image = imgcmp.read_image(path)
    width, height = width or image.width, height or image.height
    rgb = bytearray()
    for y in range(height):
        row = image.rgba[4 * image.width * y:4 * (image.width * y + width)]
        line = bytearray(3 * width)
        line[0::3], line[1::3], line[2::3] = row[0::4], row[1::4], row[2::4]
        rgb += line
    with open(target, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))
    return target


def read_los(path):
    with open(path) as f:
        return [(p[0], int(p[1]), [int(v, 16) for v in p[2:6]]) for p in (line.split() for line in f) if len(p) >= 6]


def depth_of(value):
    return struct.unpack("<f", struct.pack("<I", value & ~1))[0]


def compare_los(label, soft, gpu, no_3d):
    (_, stamp, want), = read_los(soft)
    lines = read_los(gpu)
    if len(lines) != 4:
        return ["%s: %d line-of-sight lines, not 4" % (label, len(lines))]
    published = [n for n, (_, s, _) in enumerate(lines) if s == stamp]
    if no_3d and backend == "opengl":
        # The OpenGL ring moves only on frames that draw 3D: nothing is
        # published.
        if published or any(s != 0 for _, s, _ in lines):
            return ["%s: a frame without 3D published line-of-sight records %s" % (label, lines)]
        return []
    if not published or published[0] != 3:
        return ["%s: the record of stamp %d published on lines %s, not from line 3" % (label, stamp, published)]
    problems = []
    for k, (a, b) in enumerate(zip(want, lines[3][2])):
        da, db = depth_of(a), depth_of(b)
        if (a & 1) != (b & 1):
            problems.append("%s slot %d: bit 0 %d, software %d" % (label, k, b & 1, a & 1))
        elif a != b and abs(da - db) > 1e-4 * max(abs(da), abs(db), 1e-30):
            problems.append("%s slot %d: %08x, software %08x" % (label, k, b, a))
    return problems


def check_case(name):
    folder = os.path.join(out, name)
    os.makedirs(folder)
    plan = os.path.join(folder, name + ".m3p")
    make, _ = m3_soft_plans.CASES[name]
    p = make()
    with open(plan, "wb") as fh:
        fh.write(p.bytes())
    soft, mask = os.path.join(folder, "software.png"), os.path.join(folder, "mask.png")
    r = run([probe, "--model3", plan, "--backend", "software", "--out", soft, "--los", soft + ".los"])
    if r.returncode != 0:
        return ["software %s: %s" % (name, r.stderr.strip())]
    r = run([python, os.path.join(picref, "m3raster.py"), plan, "--out", os.path.join(folder, "reference.png"),
             "--mask", mask])
    if r.returncode != 0:
        return ["m3raster.py %s: %s" % (name, (r.stdout + r.stderr).strip())]
    soft_rgb = rgb_ppm(soft, os.path.join(folder, "software.ppm"))
    problems = []
    for variant, flags, env in variants:
        gpu = os.path.join(folder, variant + ".png")
        cmd = [probe, "--model3", plan, "--backend", backend, "--out", gpu, "--los", gpu + ".los"] + flags
        g = subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, **env))
        text = g.stdout + g.stderr
        label = "%s (%s)" % (name, variant)
        if "vulkan: " in text or g.returncode != 0:
            problems.append("%s: render_probe exited %d:\n%s" % (label, g.returncode, text))
            continue
        cropped = rgb_ppm(gpu, os.path.join(folder, variant + ".ppm"), p.width, p.height)
        c = run([sys.executable, imgcmp.__file__, soft_rgb, cropped, "--mask", mask, "--max-diff", "2",
                 "--max-share", "0.5", "--diff", os.path.join(folder, variant + ".diff.ppm")])
        if c.returncode != 0:
            problems.append("%s against the software picture:\n%s" % (label, c.stdout.strip()))
        problems += compare_los(label, soft + ".los", gpu + ".los", p.no_3d)
    return problems


shutil.rmtree(out, ignore_errors=True)
for case in CASES:
    for message in check_case(case):
        check(False, message)
print("%d plans on %s, %d variant(s)" % (len(CASES), backend, len(variants)))
print("%d failed" % len(failures) if failures else "all %s plan checks passed" % backend)
sys.exit(1 if failures else 0)
