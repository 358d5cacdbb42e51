#!/usr/bin/env python3
"""render_probe --backend opengl against --backend software on scene.py's
scenes, under an X server of its own (tests/app/under_xvfb.py):

- the parity rule (mask pixels identical, at least 99.5 % of all pixels
  within 2 levels) on every scene with CPU layers and, on the flat scene
  where the context has compute, with the GPU gather;
- at scale 2 each exact pixel of scale 1 comes back as a 2x2 block;
- a picture handed over as a CPU frame comes back unchanged;
- the context lines: a driver that refuses 4.3 core falls back to 4.1 core
  without compute; below 4.1 the backend does not start.

    gl_probe_check.py RENDER_PROBE OUT_DIR
Set MESA_GL_VERSION_OVERRIDE=4.1 for the no-compute path.
"""
import os
import shutil
import subprocess
import sys

# A display of its own for each run, whatever else runs beside it.
UNDER_XVFB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "under_xvfb.py")

from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
from probe_checks import check, failures, imgcmp, run, tools  # noqa: E402

probe, out = sys.argv[1:3]
if not shutil.which("Xvfb"):
    print("Xvfb is missing (package xvfb)")
    sys.exit(77)
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)


subprocess.run([sys.executable, os.path.join(tools, "picref", "scene.py"), "--out", out], check=True,
               stdout=subprocess.DEVNULL)
scenes = ["flat", "textured", "mixed", "dense"]

# All OpenGL runs in one X server.
script = os.path.join(out, "run.sh")
jobs = []
for scene in scenes:
    jobs.append((scene, "cpu", 1))
jobs += [("flat", "gpu", 1), ("flat", "cpu", 2)]
with open(script, "w") as f:
    for scene, layers, scale in jobs:
        f.write('"%s" --backend opengl --layers %s --scale %d --scene "%s" --out "%s" || exit 1\n' %
                (probe, layers, scale, os.path.join(out, scene), os.path.join(out, "gl_%s_%s_%d.png" % (scene, layers, scale))))
    f.write('"%s" --backend opengl --picture "%s" --out "%s" || exit 1\n' %
            (probe, os.path.join(out, "sw_flat.png"), os.path.join(out, "gl_picture.png")))
for scene in scenes:
    r = run([probe, "--backend", "software", "--scene", os.path.join(out, scene), "--out",
             os.path.join(out, "sw_%s.png" % scene)])
    check(r.returncode == 0, "software probe on %s: %s" % (scene, r.stderr))
r = run([sys.executable, UNDER_XVFB, "sh", script])
check(r.returncode == 0, "opengl probes: " + r.stdout + r.stderr)
if failures:
    sys.exit(1)


def parity(scene, layers):
    r = imgcmp(os.path.join(out, "sw_%s.png" % scene), os.path.join(out, "gl_%s_%s_1.png" % (scene, layers)),
               "--mask", os.path.join(out, scene, "mask.pgm"), "--max-diff", "2", "--max-share", "0.5")
    print("%s, %s layers: %s" % (scene, layers, r.stdout.strip().replace("\n", "; ")))
    check(r.returncode == 0, "parity rule on the %s scene (%s layers): %s" % (scene, layers, r.stdout))


for scene in scenes:
    parity(scene, "cpu")
parity("flat", "gpu")

one = Image.open(os.path.join(out, "gl_flat_cpu_1.png")).convert("RGB")
two = Image.open(os.path.join(out, "gl_flat_cpu_2.png")).convert("RGB")
mask = Image.open(os.path.join(out, "flat", "mask.pgm"))
check(two.size == (992, 768), "scale 2 size %s" % (two.size,))
p1, p2, pm = one.load(), two.load(), mask.load()
bad = 0
for y in range(384):
    for x in range(496):
        if pm[x, y] == 255:
            c = p1[x, y]
            if not (p2[2 * x, 2 * y] == c and p2[2 * x + 1, 2 * y] == c and p2[2 * x, 2 * y + 1] == c and
                    p2[2 * x + 1, 2 * y + 1] == c):
                bad += 1
check(bad == 0, "%d exact pixels of scale 1 are not 2x2 blocks at scale 2" % bad)

r = imgcmp(os.path.join(out, "sw_flat.png"), os.path.join(out, "gl_picture.png"), "--exact")
check(r.returncode == 0, "picture round trip: " + r.stdout)

def probe_log(version):
    env = dict(os.environ, MESA_GL_VERSION_OVERRIDE=version)
    return subprocess.run([sys.executable, UNDER_XVFB, probe, "--backend", "opengl", "--picture", os.path.join(out, "sw_flat.png"),
                           "--out", os.path.join(out, "gl_%s.png" % version)], capture_output=True, text=True, env=env)


r = probe_log("4.1")
check(r.returncode == 0, "4.1 context: " + r.stderr)
check(r.stderr.count("gl: no 4.3 core context (") == 1 and "; trying 4.1 core" in r.stderr,
      "4.1: the fall-back line once: " + r.stderr)
check("gl: no compute shaders: CPU tilemap composite and texture decode, buffer textures for the 3D pass" in r.stderr,
      "4.1: the no-compute line: " + r.stderr)
r = probe_log("4.0")
check(r.returncode == 1 and "the opengl backend did not start" in r.stderr, "4.0 context refused: " + r.stderr)
check("SDL_GL_CreateContext failed" in r.stderr or "requires 4.1 core or newer" in r.stderr,
      "4.0: the reason is logged: " + r.stderr)

print("%d failed" % len(failures) if failures else "all OpenGL probe checks passed")
sys.exit(1 if failures else 0)
