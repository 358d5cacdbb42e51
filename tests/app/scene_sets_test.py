#!/usr/bin/env python3
"""The scene sets (tv2a_scene, tv2b_scene, ...) through the program, as a
user runs them:

    scene_sets_test.py <tovrin> <sets> <out> <set> boot|renderers [--short]

boot: the headless boot test with the software renderer pictures frames
100, 300 and 599, each byte for byte the references' prediction in the
sets' "expected" folder; the program's own checks pass; a second run gives
the same bytes; the WAV of the run holds the chord the sound program plays
(each of its notes far above the bands between them, as sox measures).

renderers: `--run-frames 300 --screenshot` with the software, OpenGL and
Vulkan renderers (under under_xvfb.py), each within the renderers' parity of
the boot test's software picture of frame 299; a backend that cannot start
here is skipped. The pictures stay in <out>.

--short (the sanitizer tree) pictures frame 100 only in the boot test; the
renderers play their 300 frames in every tree (the textured scenes keep
within the parity rule there, at frame 299). Exit 77 means skipped.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "tools")
CHECK_NV = os.path.join(TOOLS, "testsets", "check_nv.py")
SKIP = 77
FAILURES = []
SKIPPED = []

# The chord of the scene sets' sound program (tests/tools/testsets/m68k):
# its notes, and bands between and above them that must stay quiet.
NOTES = (400, 500, 600)
QUIET = (450, 550, 700)
# What the program logs when a backend cannot start on this machine.
BACKEND_MISSING = ("this build has no ", "render backend initialisation failed",
                   "A Vulkan loader is required", "An OpenGL loader is required")


def check(condition, message):
    if not condition:
        FAILURES.append(message)


class Sandbox:
    def __init__(self, tovrin, sets, root, name):
        self.tovrin, self.root, self.name = tovrin, root, name
        self.cwd = os.path.join(root, "work")
        self.cfg = os.path.join(root, "cfg")
        os.makedirs(self.cwd)
        os.makedirs(self.cfg)
        for f in ("games.xml", name + ".zip"):
            shutil.copy(os.path.join(sets, f), self.cwd)
        env = dict(os.environ)
        env.pop("TOVRIN_UI_SCRIPT", None)
        env["HOME"] = os.path.join(root, "home")
        env["XDG_CONFIG_HOME"] = os.path.join(root, "xdg")
        env["SDL_AUDIODRIVER"] = "dummy"
        self.env = env

    def run(self, args, headless=True):
        env = dict(self.env)
        if headless:
            env["SDL_VIDEODRIVER"] = "dummy"
        p = subprocess.run([self.tovrin, "--config", self.cfg] + args + [self.name + ".zip"],
                           cwd=self.cwd, env=env, capture_output=True, timeout=600)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def path(self, *parts):
        return os.path.join(self.cwd, *parts)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def band_rms(wav, band):
    """The RMS amplitude sox finds in a narrow band (steep FIR band-pass),
    past the first half second."""
    lo, hi = band - 5, band + 5
    p = subprocess.run(["sox", wav, "-n", "trim", "0.5", "sinc", "-n", "16384",
                        "%d-%d" % (lo, hi), "stat"], capture_output=True, text=True)
    for line in p.stderr.splitlines():
        if line.startswith("RMS     amplitude:"):
            return float(line.split(":")[1])
    return None


def boot(s, out, frames):
    last = max(frames) + 1
    shots = ",".join(str(f) for f in frames)
    runs = []
    for n in (1, 2):
        folder = "pictures%d" % n
        code, stdout, err = s.run(["--boot-test", str(last), "--nvram", "nv", "--soft-render",
                                   "--dump-tilemap", folder, "--screenshot-frames", shots,
                                   "--dump-audio", "sound%d.wav" % n])
        check(code == 0, "run %d: exit %d\n%s" % (n, code, err))
        check("faulted           : no\n" in stdout, "run %d: the main CPU faulted\n%s" % (n, stdout))
        runs.append(folder)
    result = subprocess.run([sys.executable, CHECK_NV, s.path("nv", s.name + ".nv")],
                            capture_output=True, text=True)
    check(result.returncode == 0 and result.stdout.rstrip().endswith("passed, 0 failed"),
          "the program's checks:\n" + result.stdout)
    for f in frames:
        name = "software_%06d.ppm" % f
        first = s.path(runs[0], name)
        second = s.path(runs[1], name)
        if not os.path.exists(first) or not os.path.exists(second):
            FAILURES.append("frame %d: no picture" % f)
            continue
        expected = os.path.join(SETS, "expected", "%s_f%03d.ppm" % (s.name, f))
        mine = read(first)
        if mine != read(expected):
            kept = os.path.join(out, "%s_f%03d.ppm" % (s.name, f))
            shutil.copy(first, kept)
            diff = os.path.join(out, "%s_f%03d_diff.ppm" % (s.name, f))
            report = subprocess.run([sys.executable, os.path.join(TOOLS, "imgcmp.py"), "--exact",
                                     "--diff", diff, kept, expected], capture_output=True, text=True)
            FAILURES.append("frame %d differs from %s (kept as %s, differences in %s)\n%s"
                            % (f, expected, kept, diff, report.stdout))
        check(mine == read(second), "frame %d: the second run drew other bytes" % f)
    check(read(s.path("sound1.wav")) == read(s.path("sound2.wav")),
          "the second run played other samples")
    wav = s.path("sound1.wav")
    shutil.copy(wav, os.path.join(out, s.name + ".wav"))
    notes = {n: band_rms(wav, n) for n in NOTES + QUIET}
    if any(v is None for v in notes.values()):
        FAILURES.append("sox measured nothing: %s" % notes)
        return
    loudest_quiet = max(notes[q] for q in QUIET)
    for n in NOTES:
        check(notes[n] > 0.005 and notes[n] > 20 * loudest_quiet,
              "the %d Hz note is not in the sound (bands %s)" % (n, notes))


def renderers(s, out, frames):
    shot_frame = frames - 1
    code, _, err = s.run(["--boot-test", str(frames), "--nvram", "nv", "--soft-render",
                          "--dump-tilemap", "boot", "--screenshot-frames", str(shot_frame)])
    check(code == 0, "boot test: exit %d\n%s" % (code, err))
    reference = s.path("boot", "software_%06d.ppm" % shot_frame)
    if not os.path.exists(reference):
        FAILURES.append("no boot-test picture of frame %d" % shot_frame)
        return
    shutil.copy(reference, os.path.join(out, "%s_software_%d.ppm" % (s.name, shot_frame)))
    for backend in ("software", "opengl", "vulkan"):
        shot = os.path.join(out, "%s_%s.png" % (s.name, backend))
        if os.path.exists(shot):
            os.remove(shot)
        code, _, err = s.run(["--graphics-backend", backend, "--run-frames", str(frames),
                              "--screenshot", shot], headless=False)
        if code != 0 and any(m in err for m in BACKEND_MISSING):
            SKIPPED.append("%s cannot start here" % backend)
            continue
        check(code == 0, "%s: exit %d\n%s" % (backend, code, err))
        if not os.path.exists(shot):
            FAILURES.append("%s: no screenshot" % backend)
            continue
        rule = ["--exact"] if backend == "software" else ["--max-diff", "2", "--max-share", "0.5"]
        compare = subprocess.run(
            [sys.executable, os.path.join(TOOLS, "imgcmp.py")] + rule +
            ["--diff", os.path.join(out, "%s_%s_diff.ppm" % (s.name, backend)), shot, reference],
            capture_output=True, text=True)
        check(compare.returncode == 0, "%s: not within parity of the software picture of frame %d"
              "\n%s%s" % (backend, shot_frame, compare.stdout, compare.stderr))


SETS = None


def main(argv):
    global SETS
    short = "--short" in argv
    argv = [a for a in argv if a != "--short"]
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    tovrin, SETS, out, name, scenario = argv
    if scenario == "renderers" and not os.environ.get("DISPLAY"):
        print("skipped: no display (run under under_xvfb.py)")
        return SKIP
    if scenario == "boot" and not shutil.which("sox"):
        print("skipped: sox is missing")
        return SKIP
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="scene-") as root:
        s = Sandbox(tovrin, SETS, root, name)
        if scenario == "boot":
            boot(s, out, (100,) if short else (100, 300, 599))
        elif scenario == "renderers":
            renderers(s, out, 300)
        else:
            sys.stderr.write("no scenario %r\n" % scenario)
            return 2
    for f in FAILURES:
        print("FAIL: " + f)
    if FAILURES:
        return 1
    if scenario == "renderers" and len(SKIPPED) == 2:
        print("skipped: only the software renderer runs here (%s)" % "; ".join(SKIPPED))
        return SKIP
    for s in SKIPPED:
        print("note: " + s)
    print("scene_sets_test: %s %s passed" % (name, scenario))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
