#!/usr/bin/env python3
"""m3_soft_window_test.py TOVRIN SETS OUT SET ASYNC: plays a Real3D script
set in the window with the software graphics backend (run it under
under_xvfb.py) for 30 frames, with model3_async off or on, and checks the
screenshot of the last frame against the set's expected picture: the mask's
pixels identical, every channel within 1 level (imgcmp.py)."""
import os
import shutil
import subprocess
import sys

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
IMGCMP = os.path.join(HERE, "..", "tools", "imgcmp.py")


def main(argv):
    tovrin, sets, out, set_name, async_build = argv[1:6]
    if not os.environ.get("DISPLAY"):
        print("m3_soft_window: skipped: no X display")
        return SKIP
    expected = os.path.join(sets, "expected", set_name + ".ppm")
    if not os.path.isfile(os.path.join(sets, set_name + ".zip")) or not os.path.isfile(expected):
        print("m3_soft_window: skipped: %s or its expected picture is not built" % set_name)
        return SKIP
    root = os.path.join(out, "%s_%s" % (set_name, "async" if async_build == "on" else "sync"))
    shutil.rmtree(root, ignore_errors=True)
    config = os.path.join(root, "config")
    os.makedirs(config)
    with open(os.path.join(config, "tovrin.ini"), "w") as f:
        f.write("[video]\nmodel3_async = %s\n" % ("true" if async_build == "on" else "false"))
    shot = os.path.join(root, "s.png")
    # A render scale in the settings changes nothing on this path.
    cmd = [tovrin, "--graphics-backend", "software", "--render-scale", "3", "--run-frames", "30",
           "--screenshot", shot, "--config", config, "--nvram", os.path.join(root, "nvram"),
           "--log-level", "info", set_name + ".zip"]
    run = subprocess.run(cmd, cwd=sets, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=100)
    sys.stdout.write(run.stdout)
    if run.returncode != 0:
        print("m3_soft_window: tovrin exited with %d" % run.returncode)
        return 1
    if "captured 496x384 frame" not in run.stdout or not os.path.isfile(shot):
        print("m3_soft_window: no 496x384 screenshot")
        return 1
    sys.stdout.flush()
    mask = os.path.join(sets, "expected", set_name + ".mask.pgm")
    return subprocess.run([sys.executable, IMGCMP, shot, expected, "--mask", mask, "--max-diff", "1",
                           "--diff", os.path.join(root, "diff.ppm")]).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
