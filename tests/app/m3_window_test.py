#!/usr/bin/env python3
"""m3_window_test.py TOVRIN SETS OUT SET ASYNC [BACKEND]: plays a Real3D
script set in the window (run it under under_xvfb.py) for 30 frames, with
model3_async off or on, and checks the screenshot of the last frame against
the set's expected picture. The software graphics backend (the default)
keeps the mask's pixels identical and every channel within 1 level; the
Vulkan and OpenGL passes, whose GPUs round differently, keep the mask's
pixels identical and at most 0.5 % of pixels more than 2 levels off, with no
"vulkan: " complaint in the log (imgcmp.py)."""
import os
import shutil
import subprocess
import sys

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
IMGCMP = os.path.join(HERE, "..", "tools", "imgcmp.py")


def main(argv):
    tovrin, sets, out, set_name, async_build = argv[1:6]
    backend = argv[6] if len(argv) > 6 else "software"
    if not os.environ.get("DISPLAY"):
        print("m3_window: skipped: no X display")
        return SKIP
    expected = os.path.join(sets, "expected", set_name + ".ppm")
    if not os.path.isfile(os.path.join(sets, set_name + ".zip")) or not os.path.isfile(expected):
        print("m3_window: skipped: %s or its expected picture is not built" % set_name)
        return SKIP
    root = os.path.join(out, "%s_%s_%s" % (set_name, backend, "async" if async_build == "on" else "sync"))
    shutil.rmtree(root, ignore_errors=True)
    config = os.path.join(root, "config")
    os.makedirs(config)
    with open(os.path.join(config, "tovrin.ini"), "w") as f:
        f.write("[video]\nmodel3_async = %s\n" % ("true" if async_build == "on" else "false"))
    shot = os.path.join(root, "s.png")
    # A render scale in the settings changes nothing on the software path.
    scale = ["--render-scale", "3"] if backend == "software" else []
    cmd = [tovrin, "--graphics-backend", backend] + scale + ["--run-frames", "30",
           "--screenshot", shot, "--config", config, "--nvram", os.path.join(root, "nvram"),
           "--log-level", "info", set_name + ".zip"]
    run = subprocess.run(cmd, cwd=sets, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
    sys.stdout.write(run.stdout)
    if run.returncode != 0:
        print("m3_window: tovrin exited with %d" % run.returncode)
        return 1
    if "captured 496x384 frame" not in run.stdout or not os.path.isfile(shot):
        print("m3_window: no 496x384 screenshot")
        return 1
    if backend != "software" and "vulkan: " in run.stdout:
        print("m3_window: the Vulkan layers complained")
        return 1
    sys.stdout.flush()
    mask = os.path.join(sets, "expected", set_name + ".mask.pgm")
    rule = ["--max-diff", "1"] if backend == "software" else ["--max-diff", "2", "--max-share", "0.5"]
    return subprocess.run([sys.executable, IMGCMP, shot, expected, "--mask", mask] + rule +
                          ["--diff", os.path.join(root, "diff.ppm")]).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
