#!/usr/bin/env python3
"""The PNG writer's files against outside readers: pngcheck, Python PIL and
imgcmp's own decoder. Also a file-size limit: the write fails, the old file
stays and no temporary is left.

    png_writer_check.py PNG_FIXTURE IMGCMP OUT_DIR
"""
import os
import resource
import shutil
import signal
import subprocess
import sys

from PIL import Image

fixture, imgcmp, out = sys.argv[1:4]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL: " + what)


def pattern(w, h, ch):
    # Byte c of pixel (x, y): (x * 7 + y * 13 + c * 61 + x * y) & 255, which
    # repeats every 256 columns, so a row is built from one block.
    rows = []
    for y in range(h):
        block = bytes((x * (7 + y) + y * 13 + c * 61) & 255 for x in range(min(w, 256)) for c in range(ch))
        rows.append((block * (w // 256 + 1))[:w * ch])
    return b"".join(rows)


shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
have_pngcheck = shutil.which("pngcheck") is not None
if not have_pngcheck:
    print("pngcheck is not installed (scripts/setup.sh installs it)")
    sys.exit(77)

modes = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}
cases = [(1, 1, ch) for ch in (1, 2, 3, 4)] + [(3, 5, ch) for ch in (1, 2, 3, 4)] + [(4096, 4096, 4)]
for w, h, ch in cases:
    name = "%dx%d_%d" % (w, h, ch)
    path = os.path.join(out, name + ".png")
    r = subprocess.run([fixture, path, str(w), str(h), str(ch)])
    check(r.returncode == 0, name + ": the writer failed")
    if r.returncode:
        continue
    r = subprocess.run(["pngcheck", "-q", path], capture_output=True, text=True)
    check(r.returncode == 0, name + ": pngcheck: " + r.stdout + r.stderr)
    with Image.open(path) as im:
        check(im.size == (w, h), name + ": PIL size %r" % (im.size,))
        check(im.mode == modes[ch], name + ": PIL mode " + im.mode)
        data = im.tobytes()
    expect = pattern(w, h, ch)
    check(data == expect, name + ": PIL reads other pixels")
    if w * h <= 64:
        # imgcmp decodes on its own; PIL writes the reference its own way.
        ref = os.path.join(out, name + "_pil.png")
        Image.frombytes(modes[ch], (w, h), expect).save(ref)
        r = subprocess.run([sys.executable, imgcmp, path, ref, "--exact", "--size", "%dx%d" % (w, h)],
                           capture_output=True, text=True)
        check(r.returncode == 0, name + ": imgcmp: " + r.stdout)

# A size limit: the write fails with EFBIG (the signal ignored, as a
# program that handles the error would run), the old file stays whole.
target = os.path.join(out, "limited.png")
subprocess.run([fixture, target, "4", "4", "3"], check=True)
with open(target, "rb") as f:
    before = f.read()


def limit():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))


r = subprocess.run([fixture, target, "256", "256", "4", "noise"], preexec_fn=limit, capture_output=True, text=True)
check(r.returncode == 1, "a write past the file-size limit must fail (exit %d)" % r.returncode)
check("png write: could not write" in r.stderr, "the failure is logged: " + r.stderr)
with open(target, "rb") as f:
    check(f.read() == before, "the old file must stay as it was")
left = [n for n in os.listdir(out) if ".tmp-" in n]
check(not left, "temporaries left behind: %r" % left)

print("%d failed" % len(failures) if failures else "all PNG checks passed")
sys.exit(1 if failures else 0)
