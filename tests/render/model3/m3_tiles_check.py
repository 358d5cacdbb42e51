#!/usr/bin/env python3
"""render_probe --model3 --save-layers against m3tiles.py, byte for byte:

- every case of m3scene.py as a sequence (the frames of its folder in
  order), every frame compared;
- every frame of the short cases on its own, as the first frame after start;
- the layer pictures are valid PNGs (pngcheck, when installed);
- a frame file that is not one is refused with a message.

A picture that differs leaves NAME.expected.png and NAME.diff.ppm beside
render_probe's NAME.png.

    m3_tiles_check.py RENDER_PROBE OUT_DIR
"""
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

here = os.path.dirname(os.path.abspath(__file__))
picref = os.path.join(here, "..", "..", "tools", "picref")
sys.path.insert(0, os.path.join(here, ".."))
from probe_checks import check, failures, run  # noqa: E402

probe, out = sys.argv[1:3]
shutil.rmtree(out, ignore_errors=True)
scenes = os.path.join(out, "scenes")
subprocess.run([sys.executable, os.path.join(picref, "m3scene.py"), "--out", scenes], check=True)
cases = sorted(os.listdir(scenes))
m3tiles = [sys.executable, os.path.join(picref, "m3tiles.py")]


def compare(frames, target):
    """Probe and reference on a frame file or a case folder; the messages of what failed."""
    r = run([probe, "--model3", frames, "--save-layers", target])
    if r.returncode != 0:
        return ["render_probe on %s: %s" % (frames, r.stderr.strip())]
    r = run(m3tiles + [frames, "--compare", target])
    return [] if r.returncode == 0 else ["%s against m3tiles.py:\n%s" % (frames, r.stdout.strip())]


jobs = []
for case in cases:
    folder = os.path.join(scenes, case)
    jobs.append((folder, os.path.join(out, "sequence", case)))
    frames = sorted(n for n in os.listdir(folder) if n.endswith(".m3f"))
    for name in frames[:8]:
        jobs.append((os.path.join(folder, name), os.path.join(out, "alone", case, name[:-4])))

with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
    for messages in pool.map(lambda job: compare(*job), jobs):
        for m in messages:
            check(False, m)
print("%d comparisons over %d cases" % (len(jobs), len(cases)))

if shutil.which("pngcheck"):
    sample = os.path.join(out, "sequence", "stretch", "frame_000001")
    for name in ("layer0.png", "layer1.png", "wide0.png", "wide1.png"):
        check(run(["pngcheck", "-q", os.path.join(sample, name)]).returncode == 0, "pngcheck on " + name)

broken = os.path.join(out, "broken.m3f")
with open(broken, "wb") as fh:
    fh.write(b"not a frame file")
r = run([probe, "--model3", broken, "--save-layers", os.path.join(out, "broken")])
check(r.returncode == 1 and "broken.m3f" in r.stderr, "a broken frame file is refused: " + r.stderr)
check(run([probe, "--model3", broken]).returncode == 2, "--model3 without an output is a usage error")

print("%d failed" % len(failures) if failures else "all m3_tiles reference checks passed")
sys.exit(1 if failures else 0)
