#!/usr/bin/env python3
"""render_probe --model3 --dump-walk against m3walk.py, and the probe's
other Model 3 outputs:

- every case of m3scene.py as a sequence, every frame's listing compared;
- every frame of the short cases on its own, as the first frame after start;
- --dump-textures on a textured scene: PNGs that pngcheck accepts and a
  page that tests/page/dump_page.test.mjs accepts (when node, chromium and
  playwright-core are there);
- --save-plan: the sections the drawing paths read, with the sizes of
  their records.

    m3_frame_check.py RENDER_PROBE OUT_DIR
"""
import os
import shutil
import struct
import sys
import zlib

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, "..", "..", "..")
sys.path.insert(0, here)
from m3_checks import check, compare_all, failures, make_scenes, run  # noqa: E402

probe, out = sys.argv[1:3]
scenes, cases = make_scenes(out)
compare_all(probe, out, scenes, cases, "--dump-walk", "m3walk.py", lambda name: name + ".txt", 4,
            slow=("dag", "scroll_hold", "siblings"))

# A texture dump of a textured scene.
dump = os.path.join(out, "dump")
r = run([probe, "--model3", os.path.join(scenes, "textured"), "--dump-textures", dump])
check(r.returncode == 0 and "texture(s)" in r.stdout, "render_probe --dump-textures: " + r.stdout + r.stderr)
pictures = sorted(n for n in os.listdir(dump) if n.endswith(".png")) if os.path.isdir(dump) else []
check(len(pictures) >= 2, "the dump holds the scene's textures: %s" % pictures)
if shutil.which("pngcheck"):
    for name in pictures:
        check(run(["pngcheck", "-q", os.path.join(dump, name)]).returncode == 0, "pngcheck on " + name)
node = shutil.which("node")
if node:
    r = run([node, os.path.join(root, "tests", "page", "dump_page.test.mjs"), dump])
    check(r.returncode in (0, 77), "the dump's page:\n" + r.stdout[-3000:] + r.stderr[-2000:])
    if r.returncode == 77:
        print("the page check skipped: " + r.stdout.strip().splitlines()[-1])

# A saved plan.
plan_file = os.path.join(out, "passes.m3p")
r = run([probe, "--model3", os.path.join(scenes, "passes", "frame_000001.m3f"), "--save-plan", plan_file])
check(r.returncode == 0, "render_probe --save-plan: " + r.stderr)
if r.returncode == 0:
    with open(plan_file, "rb") as fh:
        data = zlib.decompress(fh.read())
    check(data[:8] == b"TVM3PLN1", "the plan's magic")
    at, sections = 8, {}
    while at + 8 <= len(data):
        tag, size = data[at:at + 4].decode(), struct.unpack("<I", data[at + 4:at + 8])[0]
        sections[tag] = data[at + 8:at + 8 + size]
        at += 8 + size
    check(at == len(data), "the sections fill the file")
    sizes = {"LAYR": 28, "FOGS": 80, "GRPS": 44, "DRAW": 28, "UNIF": 400, "MODL": 80, "RECT": 32, "VCAC": 60,
             "VFRM": 60}
    for tag, record in sizes.items():
        check(tag in sections and len(sections[tag]) % record == 0, "section %s of %d-byte records" % (tag, record))
    check(len(sections.get("TEXR", b"")) == 2048 * 2048 * 2, "the texture memory")
    check(len(sections.get("SRF0", b"")) == 512 * 384 * 4, "the bottom layer surface")
    with open(os.path.join(out, "sequence", "passes", "frame_000001.txt")) as fh:
        draws = sum(1 for line in fh if line.startswith("draw "))
    check(draws > 0 and len(sections.get("DRAW", b"")) == 28 * draws, "the listing's %d draws" % draws)
    serial, generation, width, height = struct.unpack("<QQII", sections["HEAD"][:24])
    check((serial, width, height) == (1, 496, 384), "the plan's head: %s" % ((serial, width, height),))

check(run([probe, "--model3", scenes]).returncode == 2, "--model3 without an output is a usage error")

print("%d failed" % len(failures) if failures else "all m3_frame reference checks passed")
sys.exit(1 if failures else 0)
