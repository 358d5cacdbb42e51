#!/usr/bin/env python3
"""play_model3_test.py TOVRIN SETS OUT CASE: plays a Model 3 test set in the
window through the OpenGL renderer (run it under under_xvfb.py) with
--run-frames, then checks the result block of the NVRAM the program saved at
quit with check_nv.py, and the screenshots the case asks for."""
import os
import shutil
import subprocess
import sys

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
CHECK_NV = os.path.join(HERE, "..", "tools", "testsets", "check_nv.py")

# name: (set, model3_async, frames, screenshot interval or 0, screenshot
# indexes expected). Built one frame behind, the async frames are captured a
# frame late, yet numbered by the frame they show and ending at the last one.
CASES = {
    "sync": ("tv3_21", False, 60, 20, [0, 20, 40, 59]),
    "async": ("tv3_21", True, 60, 20, [0, 20, 40, 59]),
    "idle": ("tv3_idle", True, 60, 0, []),
}


def main(argv):
    tovrin, sets, out, name = argv[1:5]
    set_name, async_build, frames, interval, shots = CASES[name]
    if not os.environ.get("DISPLAY"):
        print("play_model3: skipped: no X display")
        return SKIP
    archive = os.path.join(sets, set_name + ".zip")
    if not os.path.isfile(archive):
        print("play_model3: skipped: %s is not built" % archive)
        return SKIP
    root = os.path.join(out, name)
    shutil.rmtree(root, ignore_errors=True)
    nvram, config = os.path.join(root, "nvram"), os.path.join(root, "config")
    os.makedirs(nvram)
    os.makedirs(config)
    with open(os.path.join(config, "tovrin.ini"), "w") as f:
        f.write("[video]\nmodel3_async = %s\n" % ("true" if async_build else "false"))
    cmd = [tovrin, "--graphics-backend", "opengl", "--run-frames", str(frames),
           "--config", config, "--nvram", nvram, "--log-level", "info"]
    shot = os.path.join(root, "shot.png")
    if interval:
        cmd += ["--screenshot", shot, "--screenshot-interval", str(interval)]
    run = subprocess.run(cmd + [set_name + ".zip"], cwd=sets, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=100)
    sys.stdout.write(run.stdout)
    if run.returncode != 0:
        print("play_model3: tovrin exited with %d" % run.returncode)
        return 1
    failed = False
    written = sorted(f for f in os.listdir(root) if f.endswith(".png"))
    wanted = ["shot_%06d.png" % i for i in shots]
    if written != wanted:
        print("play_model3: screenshots %s, wanted %s" % (written, wanted))
        failed = True
    sys.stdout.flush()
    nv = os.path.join(nvram, set_name + ".nv")
    if subprocess.run([sys.executable, CHECK_NV, nv]).returncode != 0:
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
