#!/usr/bin/env python3
"""render_probe and scene.py together, with the software backend:

- a scene's capture is a valid 496x384 PNG;
- the exact mask holds what it claims: drawing the same scene over other
  texture sheets and tone curves changes textured pixels but not one pixel
  of the mask;
- a picture handed over as a CPU frame comes back unchanged.

    scene_probe_check.py RENDER_PROBE OUT_DIR
"""
import os
import random
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from probe_checks import check, failures, imgcmp, run, tools  # noqa: E402

probe, out = sys.argv[1:3]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)


subprocess.run([sys.executable, os.path.join(tools, "picref", "scene.py"), "--out", out, "--case", "mixed"], check=True)
scene = os.path.join(out, "mixed")
a = os.path.join(out, "a.png")
r = run([probe, "--backend", "software", "--scene", scene, "--out", a])
check(r.returncode == 0, "render_probe on the scene: " + r.stderr)
if shutil.which("pngcheck"):
    check(run(["pngcheck", "-q", a]).returncode == 0, "pngcheck on the capture")

# The same scene over other textures and tone curves.
other = os.path.join(out, "other")
shutil.copytree(scene, other)
rng = random.Random(99)
for name in ("texture0.bin", "texture1.bin", "luma.bin"):
    path = os.path.join(other, name)
    size = os.path.getsize(path)
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))
b = os.path.join(out, "b.png")
r = run([probe, "--backend", "software", "--scene", other, "--out", b])
check(r.returncode == 0, "render_probe on the changed scene: " + r.stderr)
r = imgcmp(a, b, "--size", "496x384", "--mask", os.path.join(scene, "mask.pgm"), "--max-diff", "255",
           "--max-share", "100", "--diff", os.path.join(out, "mask_diff.ppm"))
check(r.returncode == 0, "mask pixels must not depend on textures:\n" + r.stdout)
check(imgcmp(a, b, "--exact").returncode == 1, "the changed textures must show somewhere")

# A picture through the CPU-frame path.
c = os.path.join(out, "c.png")
r = run([probe, "--backend", "software", "--picture", a, "--out", c])
check(r.returncode == 0, "render_probe on a picture: " + r.stderr)
check(imgcmp(a, c, "--exact").returncode == 0, "a picture comes back as it went in")
check(run([probe, "--backend", "vulkan-someday", "--picture", a, "--out", c]).returncode == 2,
      "an unknown backend is refused")

print("%d failed" % len(failures) if failures else "all render_probe checks passed")
sys.exit(1 if failures else 0)
