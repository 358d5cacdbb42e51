#!/usr/bin/env python3
"""Every m3scene.py case through render_probe --model3 on a GPU backend,
against the software rasteriser's picture of the same frames:

- pictures: the parity rule (m3raster.py's mask identical, at least 99.5 %
  of pixels within 2 levels) on every frame;
- line of sight: every record the software path gives for a frame (by its
  stamp) comes out of the GPU backend too, three frames later, with bit 0
  equal and the depth within 10^-4 relative;
- at render scale 2 (`--scale2 CASE...`): the same rule against the
  software picture at scale 2 and m3raster.py's mask at that scale.

The software pictures are compared without their alpha channel: the GPU
captures are the screen's picture, which has none.

A "vulkan: " line in the GPU run's output (validation) fails it.

    m3_gpu_check.py RENDER_PROBE PYTHON BACKEND OUT [--variant V]... [--exact A=B]...
                    [--max-frames N] [--scale2 CASE...]

PYTHON runs m3raster.py (it needs numpy). Each --variant "NAME|FLAGS|ENV|CASES"
is one GPU run of every case (or of the comma-separated CASES only) against
the same references: FLAGS are render_probe options separated by commas
(--validation, --force-d24, --async), ENV a comma-separated list of
KEY=VALUE settings of its environment (MESA_GL_VERSION_OVERRIDE=4.1); by
default one plain run.
--max-frames N leaves out the cases of more frames (the sanitizer tree's
runs). --exact A=B asks variant A's pictures to equal variant B's byte for byte
(the frames built and recorded one frame behind against the direct ones).
"""
import hashlib
import os
import struct
import sys
import subprocess
import threading
from concurrent.futures import ThreadPoolExecutor

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from m3_checks import check, failures, make_scenes, picref, run  # noqa: E402

sys.path.insert(0, os.path.join(here, "..", "..", "tools"))
import imgcmp  # noqa: E402

args = sys.argv[1:]
probe, python, backend, out = args[:4]
variants, scale2, exact = [], [], []
max_frames = None
rest = args[4:]
while rest:
    if rest[0] == "--variant" and len(rest) > 1:
        name, flags, env, only = (rest[1].split("|") + ["", "", ""])[:4]
        variants.append((name, [f for f in flags.split(",") if f], dict(e.split("=", 1) for e in env.split(",") if e),
                         set(c for c in only.split(",") if c)))
        rest = rest[2:]
    elif rest[0] == "--max-frames" and len(rest) > 1:
        max_frames = int(rest[1])
        rest = rest[2:]
    elif rest[0] == "--exact" and len(rest) > 1:
        exact.append(tuple(rest[1].split("=", 1)))
        rest = rest[2:]
    elif rest[0] == "--scale2":
        rest = rest[1:]
        while rest and not rest[0].startswith("--"):
            scale2.append(rest[0])
            rest = rest[1:]
    else:
        sys.exit("bad argument " + rest[0])
if not variants:
    variants = [("plain", [], {}, set())]


def gpu_run(cmd, env):
    r = subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, **env))
    text = r.stdout + r.stderr
    problems = []
    if "vulkan: " in text:
        problems.append("validation messages from %s:\n%s" % (" ".join(cmd[1:]), text))
    if r.returncode != 0:
        problems.append("%s failed:\n%s" % (" ".join(cmd[1:]), text))
    return problems


def read_los(path):
    """The lines of a --los file: (stamp, [values], advancing), where
    `advancing` is false for a frame whose plan had no 3D picture."""
    lines = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 6:
                    lines.append((int(parts[1]), [int(v, 16) for v in parts[2:6]], "no3d" not in parts[6:]))
    return lines


def depth_of(value):
    return struct.unpack("<f", struct.pack("<I", value & ~1))[0]


def compare_los(case, soft_file, gpu_file):
    """The GPU's records against the software's (by stamp). Each is
    published three pictures after its own: on Vulkan three frames later;
    on OpenGL the ring moves only on frames with 3D, so a frame without 3D
    publishes nothing of its own and delays the later records by one."""
    soft_lines, gpu_lines = read_los(soft_file), read_los(gpu_file)
    soft = {s: v for s, v, _ in soft_lines if s}
    gpu, first = {}, {}
    for n, (stamp, values, _) in enumerate(gpu_lines):
        if stamp:
            gpu.setdefault(stamp, values)
            first.setdefault(stamp, n)
    advancing = [n for n, (_, _, a) in enumerate(gpu_lines) if a or backend == "vulkan"]
    expected, silent = {}, set()
    for n, (stamp, _, _) in enumerate(soft_lines):
        if n >= len(gpu_lines) or not stamp:
            continue
        if n not in advancing:
            silent.add(stamp)
            continue
        k = advancing.index(n) + 3
        if k < len(advancing):
            expected[stamp] = advancing[k]
    problems = []
    for stamp in silent:
        if stamp in gpu:
            problems.append("%s: frame %d without 3D published a record" % (case, stamp))
        soft.pop(stamp, None)
    for stamp, line in expected.items():
        if first.get(stamp, line) != line:
            problems.append("%s: frame %d's record published on line %d, not %d" % (case, stamp, first[stamp], line))
    for stamp, values in soft.items():
        got = gpu.get(stamp)
        if got is None and stamp in expected:
            problems.append("%s: no line-of-sight record for frame %d from %s" % (case, stamp, backend))
        if got is None:
            continue
        for k, (a, b) in enumerate(zip(values, got)):
            if (a & 1) != (b & 1):
                problems.append("%s frame %d slot %d: bit 0 %d, software %d" % (case, stamp, k, b & 1, a & 1))
                continue
            da, db = depth_of(a), depth_of(b)
            if abs(da - db) > 1e-4 * max(abs(da), abs(db), 1e-30) and not (a == b):
                problems.append("%s frame %d slot %d: %08x, software %08x" % (case, stamp, k, b, a))
    return problems


# Long cases repeat their pictures: one comparison per distinct triple.
verdicts = {}
verdicts_lock = threading.Lock()


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def parity(soft, gpu, mask, diff, folder):
    """None when the pictures meet the parity rule, else imgcmp's report."""
    key = (digest(soft), digest(gpu), digest(mask))
    with verdicts_lock:
        if key in verdicts:
            return verdicts[key]
    r = run([sys.executable, imgcmp.__file__, opaque(soft, folder), gpu, "--mask", mask, "--max-diff", "2",
             "--max-share", "0.5", "--diff", diff])
    verdict = None if r.returncode == 0 else r.stdout.strip()
    with verdicts_lock:
        verdicts[key] = verdict
    return verdict


def opaque(png, folder):
    """The picture as the screen shows it: its colours without the alpha
    channel (the GPU captures carry none), as a PPM in `folder`."""
    image = imgcmp.read_image(png)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, os.path.basename(png)[:-4] + ".ppm")
    rgb = bytearray(image.width * image.height * 3)
    rgb[0::3] = image.rgba[0::4]
    rgb[1::3] = image.rgba[1::4]
    rgb[2::3] = image.rgba[2::4]
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (image.width, image.height) + bytes(rgb))
    return path


def compare_pictures(case, soft, gpu, mask, label):
    problems = []
    for name in sorted(n for n in os.listdir(soft) if n.endswith(".png")):
        verdict = parity(os.path.join(soft, name), os.path.join(gpu, name), os.path.join(mask, name),
                         os.path.join(gpu, name[:-4] + ".diff.ppm"), soft + ".rgb")
        if verdict:
            problems.append("%s/%s%s against the software picture:\n%s" % (case, name, label, verdict))
    return problems


def references(case, scale):
    """The software pictures (with their line-of-sight file) and the masks of
    a case at a render scale; an error text or None."""
    folder = os.path.join(scenes, case)
    tag = "" if scale == 1 else "_x%d" % scale
    soft = os.path.join(out, "software" + tag, case)
    mask = os.path.join(out, "mask" + tag, case)
    extra = [] if scale == 1 else ["--scale", str(scale)]
    r = run([probe, "--model3", folder, "--backend", "software", "--out", soft, "--los", soft + ".los"] + extra)
    if r.returncode != 0:
        return soft, mask, "software %s: %s" % (case, r.stderr.strip())
    r = run([python, os.path.join(picref, "m3raster.py"), folder, "--out", os.path.join(out, "reference" + tag, case),
             "--mask", mask] + extra)
    if r.returncode != 0:
        return soft, mask, "m3raster.py %s: %s" % (case, (r.stdout + r.stderr).strip())
    return soft, mask, None


def check_case(case):
    folder = os.path.join(scenes, case)
    soft, mask, error = references(case, 1)
    if error:
        return [error]
    problems = []
    for name, flags, env, only in variants:
        if only and case not in only:
            continue
        gpu = os.path.join(out, name, case)
        found = gpu_run([probe, "--model3", folder, "--backend", backend, "--out", gpu, "--los", gpu + ".los"] + flags,
                        env)
        if not found:
            found += compare_pictures(case, soft, gpu, mask, " (%s)" % name)
            found += compare_los("%s (%s)" % (case, name), soft + ".los", gpu + ".los")
        problems += found
    runs = {name for name, _, _, only in variants if not only or case in only}
    for a, b in exact:
        if a not in runs or b not in runs:
            continue
        for name in sorted(n for n in os.listdir(soft) if n.endswith(".png")):
            pa, pb = os.path.join(out, a, case, name), os.path.join(out, b, case, name)
            if not (os.path.exists(pa) and os.path.exists(pb)) or digest(pa) != digest(pb):
                problems.append("%s/%s: %s differs from %s" % (case, name, a, b))
    if case in scale2:
        soft, mask, error = references(case, 2)
        if error:
            return problems + [error]
        for name, flags, env, only in variants:
            if only and case not in only:
                continue
            big = os.path.join(out, name + "_x2", case)
            found = gpu_run([probe, "--model3", folder, "--backend", backend, "--scale", "2", "--out", big] + flags,
                            env)
            problems += found or compare_pictures(case, soft, big, mask, " at scale 2 (%s)" % name)
    return problems


def frame_count(case):
    return len([n for n in os.listdir(os.path.join(scenes, case)) if n.endswith(".m3f")])


scenes, cases = make_scenes(out)
if max_frames is not None:
    left_out = [c for c in cases if frame_count(c) > max_frames]
    cases = [c for c in cases if frame_count(c) <= max_frames]
    if left_out:
        print("left out (more than %d frames): %s" % (max_frames, " ".join(left_out)))
# The long cases first, so that they do not finish last.
cases.sort(key=lambda c: -frame_count(c))
with ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
    for messages in pool.map(check_case, cases):
        for m in messages:
            check(False, m)
print("%d cases on %s: %s" % (len(cases), backend, ", ".join(v[0] for v in variants)))
sys.exit(1 if failures else 0)
