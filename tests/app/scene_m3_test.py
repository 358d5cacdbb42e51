#!/usr/bin/env python3
"""The Model 3 scene set (tv3_scene) through the programs, as a user runs it:

    scene_m3_test.py boot <board_run> <sets> <out> [--short]
    scene_m3_test.py window <tovrin> <sets> <out>

boot: board_run (board_bench's headless route) pictures frames 100, 300
and 599 with the software Model 3 renderer, each against the references'
prediction in the sets' "expected" folder (the mask's pixels identical,
every channel within 1 level); a second run gives the same bytes, pictures
and sound; the WAV of the run holds the sound program's 100 Hz tone, far
above the bands beside it, as sox measures. --short (the sanitizer tree)
pictures frame 100 only.

window: `tovrin --graphics-backend software --run-frames 300 --screenshot`
(under under_xvfb.py) against the expected picture of frame 300 by the same
rule. The shots stay in <out>. Exit 77 means skipped.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from scene_sets_test import band_rms

HERE = os.path.dirname(os.path.abspath(__file__))
IMGCMP = os.path.join(HERE, "..", "tools", "imgcmp.py")
SET = "tv3_scene"
SKIP = 77
# The tone of the sound program (tests/tools/testsets/m68k/tv3_tone.s) and
# bands beside it that must stay quiet.
TONE, QUIET = 100, (70, 150)
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def expected(sets, frame):
    stem = os.path.join(sets, "expected", "%s_f%03d" % (SET, frame))
    return stem + ".ppm", stem + ".mask.pgm"


def within_rule(shot, sets, frame, diff):
    picture, mask = expected(sets, frame)
    r = subprocess.run([sys.executable, IMGCMP, shot, picture, "--mask", mask, "--max-diff", "1", "--diff", diff],
                       capture_output=True, text=True)
    return r.returncode == 0, r.stdout + r.stderr


def boot(board_run, sets, out, frames):
    runs = []
    with tempfile.TemporaryDirectory(prefix="scene-m3-") as root:
        for n in (1, 2):
            folder = os.path.join(root, "run%d" % n)
            wav = os.path.join(root, "sound%d.wav" % n)
            r = subprocess.run([board_run, "--frames", str(max(frames)), "--screenshot-frames",
                                ",".join(str(f) for f in frames), "--out", folder, "--dump-audio", wav,
                                os.path.join(sets, SET + ".zip")], capture_output=True, text=True, timeout=600)
            check(r.returncode == 0, "run %d: exit %d\n%s%s" % (n, r.returncode, r.stdout, r.stderr))
            check("main CPU faulted" not in r.stdout, "run %d: the PowerPC faulted\n%s" % (n, r.stdout))
            runs.append((folder, wav))
        for f in frames:
            name = "software_%06d.ppm" % f
            first, second = (os.path.join(folder, name) for folder, _ in runs)
            if not os.path.exists(first) or not os.path.exists(second):
                FAILURES.append("frame %d: no picture" % f)
                continue
            kept = os.path.join(out, "%s_f%03d.ppm" % (SET, f))
            shutil.copy(first, kept)
            ok, report = within_rule(kept, sets, f, os.path.join(out, "%s_f%03d_diff.ppm" % (SET, f)))
            check(ok, "frame %d is not the references' picture (kept as %s)\n%s" % (f, kept, report))
            check(read(first) == read(second), "frame %d: the second run drew other bytes" % f)
        wav = runs[0][1]
        if not os.path.exists(wav):
            FAILURES.append("no WAV of the run")
            return
        check(read(wav) == read(runs[1][1]), "the second run played other samples")
        shutil.copy(wav, os.path.join(out, SET + ".wav"))
        levels = {b: band_rms(wav, b) for b in (TONE,) + QUIET}
        if any(v is None for v in levels.values()):
            FAILURES.append("sox measured nothing: %s" % levels)
            return
        check(levels[TONE] > 0.005 and levels[TONE] > 20 * max(levels[q] for q in QUIET),
              "the %d Hz tone is not in the sound (bands %s)" % (TONE, levels))


def window(tovrin, sets, out):
    root = os.path.join(out, "window")
    shutil.rmtree(root, ignore_errors=True)
    config = os.path.join(root, "config")
    os.makedirs(config)
    shot = os.path.join(out, "%s_software.png" % SET)
    if os.path.exists(shot):
        os.remove(shot)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    env.pop("TOVRIN_UI_SCRIPT", None)
    r = subprocess.run([tovrin, "--graphics-backend", "software", "--run-frames", "300", "--screenshot", shot,
                        "--config", config, "--nvram", os.path.join(root, "nvram"), "--log-level", "info",
                        SET + ".zip"], cwd=sets, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, timeout=300)
    check(r.returncode == 0, "tovrin exited with %d\n%s" % (r.returncode, r.stdout))
    if "captured 496x384 frame" not in r.stdout or not os.path.isfile(shot):
        FAILURES.append("no 496x384 screenshot\n" + r.stdout)
        return
    ok, report = within_rule(shot, sets, 300, os.path.join(out, "%s_software_diff.ppm" % SET))
    check(ok, "the window's frame 300 is not the references' picture\n" + report)


def main(argv):
    short = "--short" in argv
    argv = [a for a in argv if a != "--short"]
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    scenario, program, sets, out = argv
    program, sets, out = os.path.abspath(program), os.path.abspath(sets), os.path.abspath(out)
    if not os.path.isfile(os.path.join(sets, SET + ".zip")) or not os.path.isfile(expected(sets, 100)[0]):
        print("skipped: %s or its expected pictures are not built" % SET)
        return SKIP
    os.makedirs(out, exist_ok=True)
    if scenario == "boot":
        if not shutil.which("sox"):
            print("skipped: sox is missing")
            return SKIP
        boot(program, sets, out, (100,) if short else (100, 300, 599))
    elif scenario == "window":
        if not os.environ.get("DISPLAY"):
            print("skipped: no display (run under under_xvfb.py)")
            return SKIP
        window(program, sets, out)
    else:
        sys.stderr.write("no scenario %r\n" % scenario)
        return 2
    for f in FAILURES:
        print("FAIL: " + f)
    if FAILURES:
        return 1
    print("scene_m3_test: %s %s passed" % (SET, scenario))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
