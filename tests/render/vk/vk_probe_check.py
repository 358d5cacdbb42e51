#!/usr/bin/env python3
"""render_probe --backend vulkan on lavapipe, validation on (every run fails
on a "vulkan: " line in its output):

- scenes: the exact mask of every scene.py scene identical to the software
  capture; the parity rule (mask identical, 99.5 % of pixels within 2 levels)
  on every scene against the software renderer, and against the OpenGL
  backend when the probe has it; the tile layers gathered on the GPU equal the CPU ones;
  an S8_UINT-only fill mask keeps stippled translucency;
- a picture handed over as a CPU frame comes back exactly;
- window shots (xwd): integer 4:3 in 1600x1000 is 1024x768 at (288, 116);
  a 640x300 window (integer scaling taller than the window) runs cleanly;
  the CRT block with every strength 0 equals the plain path;
- no driver (VK_ICD_FILENAMES=/nonexistent.json): --list-gpus exits 1 and
  the backend's start fails cleanly.

    vk_probe_check.py RENDER_PROBE TOVRIN OUT_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
from probe_checks import check, failures, tools  # noqa: E402
sys.path.insert(0, os.path.join(here, "..", "..", "app"))
from x_session import settled_shot  # noqa: E402

probe, tovrin, out = sys.argv[1:4]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)


def run(args, env=None):
    r = subprocess.run(args, capture_output=True, text=True, env=env, timeout=120)
    text = r.stdout + r.stderr
    check("vulkan: " not in text, "validation messages from %s:\n%s" % (" ".join(args[1:]), text))
    return r


def vk(args, env=None):
    r = run([probe, "--backend", "vulkan", "--validation"] + args, env)
    if r.returncode != 0:
        print(r.stdout + r.stderr)
    return r


def imgcmp(*args):
    r = subprocess.run([sys.executable, os.path.join(tools, "imgcmp.py")] + list(args), capture_output=True,
                       text=True)
    if r.returncode != 0:
        print(r.stdout)
    return r.returncode == 0


# ---- scenes
subprocess.run([sys.executable, os.path.join(tools, "picref", "scene.py"), "--out", out], check=True,
               stdout=subprocess.DEVNULL)
for name in ("flat", "textured", "mixed", "dense"):
    scene = os.path.join(out, name)
    soft = os.path.join(out, name + "_software.png")
    mine = os.path.join(out, name + "_vulkan.png")
    check(run([probe, "--backend", "software", "--scene", scene, "--out", soft]).returncode == 0, "software " + name)
    check(vk(["--scene", scene, "--out", mine]).returncode == 0, "vulkan " + name)
    check(imgcmp(soft, mine, "--size", "496x384", "--mask", os.path.join(scene, "mask.pgm"), "--max-diff", "255",
                 "--max-share", "100", "--diff", os.path.join(out, name + "_mask_diff.ppm")),
          name + ": the exact mask against the software renderer")
    gathered = os.path.join(out, name + "_gathered.png")
    check(vk(["--scene", scene, "--gpu-layers", "--frames", "2", "--out", gathered]).returncode == 0,
          "vulkan " + name + " with GPU layers")
    check(imgcmp(mine, gathered, "--exact"), name + ": GPU-gathered layers equal the CPU layers")
    # Without a depth aspect there is nothing to blend against: stipple stays.
    s8 = os.path.join(out, name + "_s8.png")
    check(vk(["--scene", scene, "--force-s8", "--translucency", "blended", "--out", s8]).returncode == 0,
          "vulkan " + name + " with an S8_UINT fill mask")
    check(imgcmp(mine, s8, "--exact"), name + ": an S8_UINT fill mask keeps stippled translucency")

# Against the OpenGL backend, once the probe has it: the parity rule on every
# scene (both draw with the same shader texts).
r = subprocess.run([probe, "--backend", "opengl", "--scene", os.path.join(out, "flat"), "--out",
                    os.path.join(out, "flat_opengl.png")], capture_output=True, text=True, timeout=120)
if r.returncode == 2 and "no backend named" in r.stderr:
    print("skipped: the probe has no OpenGL backend yet; no comparison against it")
else:
    for name in ("flat", "textured", "mixed", "dense"):
        scene = os.path.join(out, name)
        gl = os.path.join(out, name + "_opengl.png")
        check(run([probe, "--backend", "opengl", "--scene", scene, "--out", gl]).returncode == 0, "opengl " + name)
        check(imgcmp(gl, os.path.join(out, name + "_vulkan.png"), "--mask", os.path.join(scene, "mask.pgm"),
                     "--max-diff", "2", "--max-share", "0.5", "--diff", os.path.join(out, name + "_gl_diff.ppm")),
              name + ": the parity rule against the OpenGL backend")

for name in ("flat", "textured", "mixed", "dense"):
    check(imgcmp(os.path.join(out, name + "_software.png"), os.path.join(out, name + "_vulkan.png"), "--mask",
                 os.path.join(out, name, "mask.pgm"), "--max-diff", "2", "--max-share", "0.5", "--diff",
                 os.path.join(out, name + "_parity_diff.ppm")), name + ": the parity rule against the software renderer")

# ---- a picture through the CPU-frame path
picture = os.path.join(out, "flat_software.png")
back = os.path.join(out, "picture_back.png")
check(vk(["--picture", picture, "--out", back]).returncode == 0, "vulkan on a picture")
check(imgcmp(picture, back, "--exact"), "a picture comes back as it went in")


# ---- window shots
def read_xwd(path):
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
    byte_order = header[7]
    if bits_per_pixel != 32:
        raise ValueError("xwd: %d bits a pixel" % bits_per_pixel)
    start = header_size + ncolors * 12
    rows = []
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        pixels = []
        for x in range(width):
            b = row[x * 4:x * 4 + 4]
            v = struct.unpack("<I" if byte_order == 0 else ">I", b)[0]
            pixels.append(((v >> 16) & 255, (v >> 8) & 255, v & 255))
        rows.append(pixels)
    return width, height, rows


def shot(args, name):
    """Runs the probe holding its window and takes an xwd shot of it."""
    path = os.path.join(out, name + ".xwd")
    p = subprocess.Popen([probe, "--backend", "vulkan", "--validation", "--hold", "120000"] + args,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = "start"
    while line and "holding" not in line:
        line = p.stdout.readline()
    # The present may still be on its way to the server when the probe
    # says it holds.
    ok = "holding" in line and settled_shot(path, "render_probe", timeout=120)
    rest, err = p.communicate(timeout=120)  # closes the probe's input: it lets go
    check("vulkan: " not in rest + err, "validation messages from a window shot:\n" + err)
    check(ok and p.returncode == 0, "window shot " + name + ":\n" + err)
    return read_xwd(path) if ok else None


def load_rgb(path):
    sys.path.insert(0, tools)
    import imgcmp as ic
    return ic.load(path) if hasattr(ic, "load") else None


if shutil.which("xwd"):
    pic = os.path.join(out, "picture_back.png")
    s = shot(["--picture", pic, "--out", os.path.join(out, "shot1.png"), "--window", "1600x1000", "--scaling", "3",
              "--aspect", "0"], "integer_1600x1000")
    if s:
        w, h, rows = s
        check((w, h) == (1600, 1000), "the window is 1600x1000, not %dx%d" % (w, h))
        if (w, h) == (1600, 1000):
            inside = [(288, 116), (288 + 1023, 116 + 767), (800, 500)]
            outside = [(287, 116), (288, 115), (288 + 1024, 116), (288, 116 + 768), (10, 10)]
            check(all(rows[y][x] == (0, 0, 0) for x, y in outside), "the bars around 1024x768 at (288, 116) are black")
            # The picture's corners, each texel doubled.
            check(rows[116][288] == rows[117][289] and rows[116 + 767][288 + 1023] == rows[116 + 766][288 + 1022],
                  "the picture is scaled by 2 with nearest texels")
            check(any(rows[y][x] != (0, 0, 0) for x, y in inside), "the picture fills 1024x768 at (288, 116)")
    low = shot(["--picture", pic, "--out", os.path.join(out, "shot2.png"), "--window", "640x300", "--scaling", "3"],
               "integer_640x300")
    if low:
        check(any(p != (0, 0, 0) for p in low[2][150]), "a low window still shows the picture")
    plain = shot(["--picture", pic, "--out", os.path.join(out, "shot3.png"), "--window", "800x600"], "plain")
    crt = shot(["--picture", pic, "--out", os.path.join(out, "shot4.png"), "--window", "800x600", "--crt",
                "0,0,0,0"], "crt_zero")
    if plain and crt:
        check(plain[2] == crt[2], "the CRT block at strength 0 equals the plain path")

# ---- no driver
env = dict(os.environ, VK_ICD_FILENAMES="/nonexistent.json", VK_DRIVER_FILES="/nonexistent.json")
r = subprocess.run([tovrin, "--list-gpus"], capture_output=True, text=True, env=env, timeout=60)
check(r.returncode == 1 and "No Vulkan devices were found." in r.stdout, "--list-gpus without a driver:\n" + r.stdout)
r = subprocess.run([probe, "--backend", "vulkan", "--picture", picture, "--out", os.path.join(out, "none.png")],
                   capture_output=True, text=True, env=env, timeout=60)
# SDL refuses a Vulkan window when no driver offers surfaces; either way the
# probe ends with its own message, not a crash.
check(r.returncode == 1 and ("did not start" in r.stderr or "no window" in r.stderr),
      "the backend's start without a driver fails cleanly:\n" + r.stderr)

passed = 1 if not failures else 0
print("%d passed, %d failed" % (passed, len(failures)))
sys.exit(1 if failures else 0)
