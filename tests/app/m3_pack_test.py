#!/usr/bin/env python3
"""m3_pack_test.py TOVRIN SETS OUT [BACKEND...]: a replacement texture on
the Real3D passes (run it under under_xvfb.py).

tv3_r3d20's steady scene draws one textured polygon with a 64 x 64 checker
of 8 x 8 red and white squares (ARGB1555 0x7C00 and 0x7FFF). 30 frames with
--dump-textures must dump exactly that texture. A pack of the dumped file
with red turned blue then changes, on each backend, the red squares of that
polygon to blue and nothing else in the picture: every pixel that differs
between the shots without and with the pack lies inside the polygon's box
(the red pixels of the shot without it, grown by 2 for filtered edges), no
red pixel is left in the box and blue ones take their place. A "vulkan: "
complaint in a log fails the test."""
import os
import shutil
import struct
import subprocess
import sys
import zlib

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import imgcmp  # noqa: E402

SET = "tv3_r3d20"
SIZE, SQUARE = 64, 8
RED, WHITE, BLUE = (255, 0, 0, 255), (255, 255, 255, 255), (0, 0, 255, 255)
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
        print("m3_pack: FAIL: " + message)
    return ok


def write_png(path, width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + rgba[4 * width * y:4 * width * (y + 1)] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def pixels(path):
    image = imgcmp.read_image(path)
    rgba = bytes(image.rgba)
    return image.width, image.height, [tuple(rgba[i:i + 4]) for i in range(0, len(rgba), 4)]


# The checker's red, and its blue in the pack, as shaded; not the scene's
# orange polygon nor the blue 2D layer under the 3D.
def reddish(p):
    return p[0] > 128 and p[1] < 64 and p[2] < 64


def bluish(p):
    return p[2] > 128 and p[0] < 64 and p[1] < 64


class Runner:
    def __init__(self, tovrin, sets, root):
        self.tovrin, self.sets, self.root = tovrin, sets, root
        self.config = os.path.join(root, "config")
        self.nvram = os.path.join(root, "nvram")
        os.makedirs(self.config)

    def run(self, backend, args, custom):
        with open(os.path.join(self.config, "tovrin.ini"), "w") as f:
            f.write("[video]\ncustom_textures = %s\n" % ("true" if custom else "false"))
        cmd = [self.tovrin, "--graphics-backend", backend, "--run-frames", "30", "--config", self.config,
               "--nvram", self.nvram, "--log-level", "info"] + args + [SET + ".zip"]
        r = subprocess.run(cmd, cwd=self.sets, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=100)
        return r.returncode, r.stdout


def main(argv):
    tovrin, sets, out = argv[1:4]
    backends = argv[4:] or ["vulkan", "opengl"]
    if not os.environ.get("DISPLAY"):
        print("m3_pack: skipped: no X display")
        return SKIP
    if not os.path.isfile(os.path.join(sets, SET + ".zip")):
        print("m3_pack: skipped: %s is not built" % SET)
        return SKIP
    root = os.path.join(out, "m3_pack")
    shutil.rmtree(root, ignore_errors=True)
    p = Runner(tovrin, sets, root)

    # The dump: the checker alone.
    code, log = p.run("software", ["--dump-textures"], False)
    dump = os.path.join(p.nvram, "textures", SET, "dump")
    names = sorted(n for n in os.listdir(dump) if n.startswith("tex_") and n.endswith(".png")) \
        if code == 0 and os.path.isdir(dump) else []
    if not check(len(names) == 1, "the dump holds %s (exit %d)\n%s" % (names, code, log)):
        return 1
    width, height, texels = pixels(os.path.join(dump, names[0]))
    want = [RED if (x // SQUARE + y // SQUARE) & 1 else WHITE for y in range(SIZE) for x in range(SIZE)]
    if not check((width, height) == (SIZE, SIZE) and texels == want,
                 "%s is %dx%d, not the %dx%d red and white checker" % (names[0], width, height, SIZE, SIZE)):
        return 1

    # The pack: the same checker, red turned blue.
    load = os.path.join(p.nvram, "textures", SET, "load")
    os.makedirs(load)
    recoloured = b"".join(bytes(BLUE if t == RED else t) for t in texels)
    write_png(os.path.join(load, names[0]), SIZE, SIZE, recoloured)

    for backend in backends:
        shots = {}
        for custom in (False, True):
            shot = os.path.join(root, "%s_%s.png" % (backend, "pack" if custom else "plain"))
            code, log = p.run(backend, ["--screenshot", shot], custom)
            sys.stdout.write(log)
            ok = check(code == 0 and os.path.isfile(shot), "%s (pack %s): exit %d" % (backend, custom, code))
            ok = check("vulkan: " not in log, "%s (pack %s): the Vulkan layers complained" % (backend, custom)) and ok
            loaded = "custom textures: 1 loaded from '%s'" % load in log
            ok = check(loaded == custom, "%s (pack %s): the pack's load line %s" %
                       (backend, custom, "missing" if custom else "without the setting")) and ok
            if ok:
                shots[custom] = pixels(shot)
        if len(shots) != 2:
            continue
        (w, h, plain), (w2, h2, packed) = shots[False], shots[True]
        if not check((w, h) == (w2, h2), "%s: shots of %dx%d and %dx%d" % (backend, w, h, w2, h2)):
            continue
        red = [k for k, q in enumerate(plain) if reddish(q)]
        if not check(len(red) >= 400, "%s: only %d red pixels of the checker without the pack" % (backend, len(red))):
            continue
        x0, x1 = min(k % w for k in red) - 2, max(k % w for k in red) + 2
        y0, y1 = min(k // w for k in red) - 2, max(k // w for k in red) + 2
        inside = lambda k: x0 <= k % w <= x1 and y0 <= k // w <= y1  # noqa: E731
        outside = [k for k in range(w * h) if not inside(k) and
                   max(abs(a - b) for a, b in zip(plain[k][:3], packed[k][:3])) > 0]
        check(not outside, "%s: %d pixels outside the polygon's box (%d..%d, %d..%d) changed, first at (%d, %d)" %
              (backend, len(outside), x0, x1, y0, y1, outside[0] % w if outside else 0,
               outside[0] // w if outside else 0))
        left = sum(1 for k in range(w * h) if inside(k) and reddish(packed[k]))
        blue = sum(1 for k in red if bluish(packed[k]))
        check(left == 0, "%s: %d red pixels left in the polygon with the pack" % (backend, left))
        check(blue >= 0.9 * len(red), "%s: %d of the %d red pixels turned blue" % (backend, blue, len(red)))
        print("m3_pack: %s: %d red pixels, %d blue with the pack, box %d..%d x %d..%d" %
              (backend, len(red), blue, x0, x1, y0, y1))
    print("m3_pack: %d failed" % len(failures) if failures else "m3_pack: all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
