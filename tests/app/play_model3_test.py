#!/usr/bin/env python3
"""play_model3_test.py TOVRIN SETS OUT CASE: plays a Model 3 test set in the
window through the OpenGL renderer (run it under under_xvfb.py) with
--run-frames, then checks the result block of the NVRAM the program saved at
quit with check_nv.py, and the screenshots the case asks for."""
import os
import re
import shutil
import subprocess
import sys

SKIP = 77
HANG = 240  # seconds: only a hung run takes this long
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


# name: model3_async. A --profile run of tv3_21 ended at a frame count (its
# seconds only guard a hang): the emulation's stages are timed every
# emulated frame, the Model 3 stages every frame presented, the wait for the
# frame built one behind and its command recording only when frames are
# built so.
PROFILE_CASES = {"profile_sync": False, "profile_async": True}
PROFILE_FRAMES = 60


def cpu_rows(report):
    """The CPU table of a --profile report: stage -> sample count."""
    table = report.split("--- per-stage CPU (ms)", 1)[-1].split("\n\n", 1)[0]
    return {f[0]: int(f[1]) for f in (line.split() for line in table.splitlines()[2:])
            if len(f) == 6 and f[1].isdigit()}


def profile(tovrin, sets, out, name):
    async_build = PROFILE_CASES[name]
    root = os.path.join(out, name)
    shutil.rmtree(root, ignore_errors=True)
    config = os.path.join(root, "config")
    os.makedirs(config)
    with open(os.path.join(config, "tovrin.ini"), "w") as f:
        f.write("[video]\nmodel3_async = %s\n" % ("true" if async_build else "false"))
    run = subprocess.run([tovrin, "--graphics-backend", "opengl", "--profile", "600",
                          "--run-frames", str(PROFILE_FRAMES), "--config", config,
                          "--nvram", os.path.join(root, "nvram"), "tv3_21.zip"],
                         cwd=sets, capture_output=True, text=True, timeout=HANG)
    sys.stdout.write(run.stdout + run.stderr)
    if run.returncode != 0:
        print("play_model3: tovrin exited with %d" % run.returncode)
        return 1
    rows = cpu_rows(run.stdout)
    m = re.search(r"frames presented  : (\d+)", run.stdout)
    presented = int(m.group(1)) if m else 0
    # Built one behind, the last emulated frame is shown by one more.
    if presented != PROFILE_FRAMES + (1 if async_build else 0):
        print("play_model3: %d frame(s) presented for %d run" % (presented, PROFILE_FRAMES))
        return 1
    emulated = ["run_frame", "cpu_i960", "cpu_copro", "cpu_sound", "geometry_engine"]
    every_frame = ["poly3d_build_and_memcpy", "m3_build", "m3_textures", "m3_tilegen",
                   "m3_scene", "m3_plan", "command_recording", "present_wait",
                   "submit_and_present"]
    wanted = {n: PROFILE_FRAMES for n in emulated}
    wanted.update({n: presented for n in every_frame})
    if async_build:
        wanted.update({"m3_build_wait": presented, "m3_record_3d": presented})
    if rows != wanted:
        print("play_model3: stage rows %s, wanted %s" % (sorted(rows.items()), sorted(wanted.items())))
        return 1
    return 0


def main(argv):
    tovrin, sets, out, name = argv[1:5]
    if not os.environ.get("DISPLAY"):
        print("play_model3: skipped: no X display")
        return SKIP
    if name in PROFILE_CASES:
        if not os.path.isfile(os.path.join(sets, "tv3_21.zip")):
            print("play_model3: skipped: tv3_21.zip is not built")
            return SKIP
        return profile(tovrin, sets, out, name)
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
                         stderr=subprocess.STDOUT, text=True, timeout=HANG)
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
