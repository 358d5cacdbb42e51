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
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from m3_checks import check, compare_all, failures, make_scenes, run  # noqa: E402

probe, out = sys.argv[1:3]
scenes, cases = make_scenes(out)
compare_all(probe, out, scenes, cases, "--save-layers", "m3tiles.py", lambda name: name, 8, slow=("scroll_hold",))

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
