#!/usr/bin/env python3
"""imgcmp.py against PIL: its own decoder reads what PIL writes (every PNG
colour type and depth PIL makes, PPM and PGM), and its options decide as
documented, with the exit codes 0, 1 and 2.

    imgcmp_test.py IMGCMP OUT_DIR
"""
import os
import random
import shutil
import subprocess
import sys

from PIL import Image

imgcmp, out = sys.argv[1:3]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
sys.path.insert(0, os.path.dirname(os.path.abspath(imgcmp)))
import imgcmp as tool  # noqa: E402

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL: " + what)


def run(*args):
    r = subprocess.run([sys.executable, imgcmp] + list(args), capture_output=True, text=True)
    return r.returncode, r.stdout


rng = random.Random(4)
W, H = 37, 23
rgba = bytes(rng.getrandbits(8) for _ in range(W * H * 4))
base = Image.frombytes("RGBA", (W, H), rgba)

# The decoder: every kind PIL writes, against PIL's own reading.
kinds = {
    "rgba": base,
    "rgb": base.convert("RGB"),
    "grey": base.convert("L"),
    "grey_alpha": base.convert("LA"),
    "palette": base.convert("RGB").quantize(colors=50),
    "palette_alpha": base.convert("P"),
    "bits1": base.convert("1"),
}
for name, im in kinds.items():
    path = os.path.join(out, name + ".png")
    im.save(path, optimize=(name == "rgb"))
    got = tool.read_image(path)
    ref = Image.open(path)
    expect = ref.convert("RGBA").tobytes()
    check((got.width, got.height) == (W, H), name + ": size")
    check(bytes(got.rgba) == expect, name + ": pixels differ from PIL's reading")
# 16 bits a sample: imgcmp keeps the high byte.
grey = base.convert("L")
wide = Image.frombytes("I;16", (W, H), bytes(b for v in grey.tobytes() for b in (v, v)))
wide.save(os.path.join(out, "grey16.png"))
check(bytes(tool.read_image(os.path.join(out, "grey16.png")).rgba) == grey.convert("RGBA").tobytes(), "grey16")
base.convert("RGB").save(os.path.join(out, "p6.ppm"))
base.convert("L").save(os.path.join(out, "p5.pgm"))
check(bytes(tool.read_image(os.path.join(out, "p6.ppm")).rgba) == base.convert("RGB").convert("RGBA").tobytes(), "PPM")
check(bytes(tool.read_image(os.path.join(out, "p5.pgm")).rgba) == base.convert("L").convert("RGBA").tobytes(), "PGM")
check(run(os.path.join(out, "rgb.png"), os.path.join(out, "p6.ppm"), "--exact")[0] == 0, "PNG against PPM")

# The options.
a = Image.new("RGB", (10, 10), (100, 100, 100))
b = a.copy()
b.putpixel((3, 4), (103, 100, 100))   # 3 levels off
c = a.copy()
c.putpixel((0, 0), (101, 100, 100))   # 1 level off
mask = Image.new("L", (10, 10), 0)
mask.putpixel((3, 4), 255)
for name, im in (("a", a), ("b", b), ("c", c), ("mask", mask)):
    im.save(os.path.join(out, name + ".png"))
A, B, C, M = (os.path.join(out, n + ".png") for n in ("a", "b", "c", "mask"))
cases = [
    ((A, A, "--exact"), 0),
    ((A, B, "--exact"), 1),
    ((A, C, "--max-diff", "1"), 0),
    ((A, B, "--max-diff", "2"), 1),
    ((A, B, "--max-diff", "2", "--max-share", "1"), 0),     # 1 of 100 pixels
    ((A, B, "--max-diff", "2", "--max-share", "0.5"), 1),
    ((A, B, "--max-diff", "255", "--mask", M), 1),          # a mask pixel differs
    ((A, C, "--max-diff", "255", "--mask", M), 0),
    ((A, A, "--size", "10x10"), 0),
    ((A, A, "--size", "10x11"), 1),
    ((A, os.path.join(out, "rgb.png")), 1),                 # sizes differ
    ((A, os.path.join(out, "missing.png")), 2),
]
for args, code in cases:
    got, text = run(*args)
    check(got == code, "%s: exit %d, expected %d\n%s" % (" ".join(os.path.basename(x) for x in args), got, code, text))
diff = os.path.join(out, "diff.ppm")
run(A, B, "--exact", "--diff", diff)
check(os.path.exists(diff), "--diff writes the difference picture")
d = tool.read_image(diff)
check(tuple(d.rgba[4 * (4 * 10 + 3):4 * (4 * 10 + 3) + 3]) == (255, 0, 0), "the off pixel is red in the difference")
with open(os.path.join(out, "broken.png"), "wb") as f:
    f.write(open(A, "rb").read()[:40])
check(run(A, os.path.join(out, "broken.png"))[0] == 2, "a truncated PNG cannot be read")

print("%d failed" % len(failures) if failures else "all imgcmp checks passed")
sys.exit(1 if failures else 0)
