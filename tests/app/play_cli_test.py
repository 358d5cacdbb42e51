#!/usr/bin/env python3
"""Plays the builder's tv2a_play in the window as a user would:
play_cli_test.py <tovrin> <boot tovrin> <sets> <out> <scenario>.

<tovrin> is the program to play with (the stand-in renderer's build, whose
software path is the real one), <boot tovrin> the program itself for the
boot test's reference picture, <sets> the builder's output and <out> the
folder the scenario's pictures and sounds are left in. Meant to run under
under_xvfb.py; key presses come from TOVRIN_UI_SCRIPT at given frames
("f<N>:Key"), held keys through the X server once the program has reported
the frames a scenario waits for (its numbered screenshots, its log). Nothing
waits for time to pass; timeouts only guard against a hang. Exit 77 means
skipped."""
import hashlib
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

import x_session
from x_session import HANG

SKIP = 77
BOARD_HZ = 57.524
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


class Play:
    def __init__(self, tovrin, boot, sets, out, root):
        self.tovrin, self.boot, self.out = tovrin, boot, out
        self.cwd = os.path.join(root, "work")
        self.cfg = os.path.join(root, "cfg")
        os.makedirs(self.cwd)
        os.makedirs(self.cfg)
        for name in ("games.xml", "tv2a_play.zip", "tv2a_fault.zip", "tv2a_keys.zip",
                     "tv2b_echo.zip", "tv3_10.zip"):
            shutil.copy(os.path.join(sets, name), self.cwd)
        env = dict(os.environ)
        env.pop("TOVRIN_UI_SCRIPT", None)
        env["HOME"] = os.path.join(root, "home")
        env["XDG_CONFIG_HOME"] = os.path.join(root, "xdg")
        env["SDL_AUDIODRIVER"] = "dummy"
        self.env = env
        self.root = root

    def ini(self, text):
        with open(os.path.join(self.cfg, "tovrin.ini"), "w") as f:
            f.write(text)

    def run(self, args, script=None, env=None, program=None, timeout=HANG):
        e = dict(self.env)
        if script:
            e["TOVRIN_UI_SCRIPT"] = script
        e.update(env or {})
        full = [program or self.tovrin, "--config", self.cfg] + args
        p = subprocess.run(full, cwd=self.cwd, env=e, capture_output=True, timeout=timeout)
        self.stdout = p.stdout.decode("utf-8", "replace")
        return p.returncode, p.stderr.decode("utf-8", "replace")

    def path(self, name):
        return os.path.join(self.out, name)


class Playing:
    """The program playing in its window, its log read as it runs: with
    `managed`, under openbox with the window focused, so that keys held
    through the X server reach it as a user's keyboard does. `frames` is the
    numbered --screenshot path whose pictures tell which frame the loop has
    reached (in the scenario's temporary folder unless the scenario keeps
    them). A scenario ends it with `stop`; leaving the block kills what is
    left."""

    def __init__(self, play, args, title="Play Test", managed=True, frames=None):
        for name in ("xdotool",) + (("openbox", "xprop") if managed else ()):
            if not shutil.which(name):
                skip(name + " is needed (scripts/packages.txt lists it)")
        self.frames = frames or os.path.join(play.root, "frames", "f.png")
        os.makedirs(os.path.dirname(self.frames), exist_ok=True)
        self.folder, self.stem = os.path.dirname(self.frames), os.path.basename(self.frames)[:-4]
        self.wm = x_session.start_window_manager() if managed else None
        self.log = x_session.Log(os.path.join(play.root, "tovrin.log"))
        full = [play.tovrin, "--config", play.cfg, "--screenshot-interval", "1",
                "--screenshot", self.frames] + args
        self.process = subprocess.Popen(full, cwd=play.cwd, env=play.env, stdout=subprocess.DEVNULL,
                                        stderr=self.log.file)
        self.code = None
        ids = x_session.find_window(title, self.process)
        self.window = ids[0] if ids else None
        check(self.window is not None, "no window named %s appeared\n%s" % (title, self.log.text()))
        if self.window and managed:
            subprocess.run(["xdotool", "windowactivate", "--sync", self.window], timeout=HANG)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()
        if self.wm:
            x_session.stop_process(self.wm)

    def latest(self):
        return x_session.latest_frame(self.folder, self.stem)

    def frame(self, n):
        """Waits until the loop has drawn frame n; the latest frame drawn, or
        None (a failure noted) when the program ended first."""
        got = x_session.wait_frame(self.folder, self.stem, n, self.process)
        check(got is not None, "the program did not reach frame %d\n%s" % (n, self.log.text()))
        return got

    def frames_on(self, count):
        """Waits for `count` frames past the latest one drawn now; None (noted)
        when they did not come."""
        return self.frame(self.latest() + count)

    def keys(self, action, keys):
        """keydown or keyup of the space-separated keys, through the X server."""
        subprocess.run(["xdotool", action] + keys.split(), timeout=HANG)

    def hold(self, keys, from_frame, frames, released):
        """Holds `keys` from frame `from_frame` on for `frames` frames, lets
        `released` more frames run with them up, and quits; the exit code and
        the log."""
        self.frame(from_frame)
        self.keys("keydown", keys)
        self.frames_on(frames)
        self.keys("keyup", keys)
        self.frames_on(released)
        return self.stop()

    def wait_log(self, pattern, after=0):
        at = self.log.wait(pattern, self.process, after)
        check(at is not None, "the log never said %r\n%s" % (pattern, self.log.text()))
        return at

    def stop(self):
        """Quits as the desktop asks a program to; the exit code and the log."""
        self.code = x_session.stop_process(self.process)
        return self.code, self.log.text()


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def numbered(folder, stem):
    names = sorted(n for n in os.listdir(folder) if re.fullmatch(stem + r"_\d{6}\.png", n))
    return [os.path.join(folder, n) for n in names]


def picture_pixels(path):
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools"))
    import imgcmp  # noqa: E402
    image = imgcmp.read_image(path)
    return image.width, image.height, bytes(image.rgba)


def screenshot(p):
    shot = p.path("s.png")
    code, log = p.run(["--graphics-backend", "software", "--run-frames", "100", "--screenshot",
                       shot, "tv2a_play.zip"])
    check(code == 0, "screenshot: exit %d\n%s" % (code, log))
    check(subprocess.run(["pngcheck", "-q", shot]).returncode == 0, "screenshot: pngcheck fails")
    reference = boot_picture(p)
    check(os.path.exists(reference) and picture_pixels(shot) == picture_pixels(reference),
          "screenshot: not the boot test's picture of frame 99")


def boot_picture(p):
    """The boot test's software picture of frame 99 (the reference every
    backend's screenshot is held against)."""
    folder = p.path("boot")
    os.makedirs(folder, exist_ok=True)
    code, log = p.run(["--boot-test", "100", "--soft-render", "--dump-tilemap", folder,
                       "--screenshot-frames", "99", "tv2a_play.zip"], program=p.boot)
    check(code == 0, "the boot test exits %d\n%s" % (code, log))
    return os.path.join(folder, "software_000099.ppm")


# What the program logs when a backend cannot start on this machine.
BACKEND_MISSING = ("this build has no ", "render backend initialisation failed",
                   "A Vulkan loader is required", "An OpenGL loader is required")


def gpu_screenshot(backend):
    """The program itself with a GPU backend: its picture of frame 99 within
    the renderers' parity of the boot test's software picture."""
    def scenario(p):
        shot = p.path("s_%s.png" % backend)
        if os.path.exists(shot):
            os.remove(shot)
        code, log = p.run(["--graphics-backend", backend, "--run-frames", "100", "--screenshot",
                           shot, "tv2a_play.zip"], program=p.boot)
        if code != 0 and any(m in log for m in BACKEND_MISSING):
            skip("the %s backend cannot start here:\n%s" % (backend, log))
        check(code == 0, "%s: exit %d\n%s" % (backend, code, log))
        check(subprocess.run(["pngcheck", "-q", shot]).returncode == 0,
              "%s: pngcheck fails" % backend)
        reference = boot_picture(p)
        compare = subprocess.run(
            [sys.executable, os.path.join(os.path.dirname(__file__), "..", "tools", "imgcmp.py"),
             "--max-diff", "2", "--max-share", "0.5", "--diff", p.path("s_%s_diff.ppm" % backend),
             shot, reference], capture_output=True, text=True)
        check(compare.returncode == 0, "%s: not within parity of the boot test's frame 99\n%s%s"
              % (backend, compare.stdout, compare.stderr))
    return scenario


def numbered_shots(p):
    code, log = p.run(["--graphics-backend", "software", "--run-frames", "30",
                       "--screenshot-interval", "10", "--screenshot", p.path("n.png"),
                       "tv2a_play.zip"])
    check(code == 0, "numbered: exit %d\n%s" % (code, log))
    got = [os.path.basename(n) for n in numbered(p.out, "n")]
    check(got == ["n_000000.png", "n_000010.png", "n_000020.png", "n_000029.png"],
          "numbered: interval 10 wrote %s" % got)
    check(len({digest(n) for n in numbered(p.out, "n")}) == 4, "numbered: pictures repeat")
    code, log = p.run(["--graphics-backend", "software", "--run-frames", "30",
                       "--screenshot-frames", "3,7", "--screenshot", p.path("f.png"),
                       "tv2a_play.zip"])
    got = [os.path.basename(n) for n in numbered(p.out, "f")]
    check(code == 0 and got == ["f_000003.png", "f_000007.png"], "numbered: frames 3,7 wrote %s" % got)


def hotkey(p):
    shots = p.path("shots")
    os.makedirs(shots, exist_ok=True)
    p.ini("[paths]\nscreenshot_dir = %s\n" % shots)
    code, log = p.run(["--graphics-backend", "software", "tv2a_play.zip"], "f30:F12,f60:F9")
    m = re.search(r"screenshot written to (\S+/tv2a_play-\d{8}-\d{6}\.png)", log)
    check(code == 0 and m is not None, "hotkey: no screenshot line\n" + log)
    if m:
        check(subprocess.run(["pngcheck", "-q", m.group(1)]).returncode == 0,
              "hotkey: pngcheck fails on " + m.group(1))


def first_repeat(pictures):
    """The index of the first picture equal to an earlier one, and that one's."""
    seen = {}
    for i, name in enumerate(pictures):
        d = digest(name)
        if d in seen:
            return i, seen[d]
        seen[d] = i
    return None, None


def states(p):
    states_dir = p.path("states")
    os.makedirs(states_dir, exist_ok=True)
    p.ini("[paths]\nstate_dir = %s\n" % states_dir)
    code, log = p.run(["--graphics-backend", "software", "--screenshot-interval", "1",
                       "--screenshot", p.path("q.png"), "tv2a_play.zip"],
                      "f60:F6,f200:F7,f330:F9")
    check(code == 0, "states: exit %d\n%s" % (code, log))
    check("saved state to slot 'quick'" in log, "states: the save is not logged\n" + log)
    check("loaded state from slot 'quick'" in log, "states: the load is not logged\n" + log)
    pictures = numbered(p.out, "q")
    after_load, after_save = first_repeat(pictures)
    check(after_load is not None, "states: no picture after the load repeats one after the save")
    if after_load is not None:
        check(after_load - after_save >= 60, "states: fewer than 60 frames between save and load")
        check(len(pictures) >= after_load + 60, "states: fewer than 60 pictures after the load")
        same = all(digest(pictures[after_load + k]) == digest(pictures[after_save + k])
                   for k in range(min(60, len(pictures) - after_load)))
        check(same, "states: the 60 pictures after the load differ from those after the save")
    # A second run loads the slot the first one left.
    code, log = p.run(["--graphics-backend", "software", "tv2a_play.zip"], "f10:F7,f20:F9")
    check("loaded state from slot 'quick'" in log, "states: the second run's load\n" + log)


def pause(p):
    code, log = p.run(["--graphics-backend", "software", "--screenshot-interval", "1",
                       "--screenshot", p.path("p.png"), "tv2a_play.zip"],
                      "f40:P,f80:P,f140:F9")
    check(code == 0, "pause: exit %d\n%s" % (code, log))
    digests = [digest(n) for n in numbered(p.out, "p")]
    longest = run_length = 1
    for a, b in zip(digests, digests[1:]):
        run_length = run_length + 1 if a == b else 1
        longest = max(longest, run_length)
    check(longest >= 20, "pause: at most %d equal pictures in a row" % longest)
    check(len(set(digests)) > 30, "pause: the picture did not move before and after")


PACER = r"^\[debug\] pacer: throttle (on|off)$"


def fast_forward(p):
    """Tab held through the X server lifts the pacing while it is held and
    puts it back at the release. How many more frames an unpaced second
    holds is the machine's to say and is not checked here; that the pacer
    never sleeps unthrottled is FramePacer's own test."""
    with Playing(p, ["--graphics-backend", "software", "--log-level", "debug", "tv2a_play.zip"]) as w:
        w.frame(10)
        at = len(w.log.text())
        w.keys("keydown", "Tab")
        at = w.wait_log(PACER.replace("(on|off)", "off"), at)
        w.frames_on(20)
        at = len(w.log.text())
        w.keys("keyup", "Tab")
        if at is not None:
            at = w.wait_log(PACER.replace("(on|off)", "on"), at)
        w.frames_on(5)
        code, log = w.stop()
    check(code == 0, "fast-forward: exit %s\n%s" % (code, log))
    turns = re.findall(PACER, log, re.M)
    check(turns[:1] == ["off"] and turns[-1:] == ["on"],
          "fast-forward: the pacer went %s" % turns)


def rewind(p):
    """Backspace held through the X server runs the game back: pictures seen
    before come again, each older than the last."""
    p.ini("[system]\nrewind = true\n")
    with Playing(p, ["--graphics-backend", "software", "tv2a_play.zip"], frames=p.path("r.png")) as w:
        code, log = w.hold("BackSpace", 150, 60, 10)
    check(code == 0, "rewind: exit %s\n%s" % (code, log))
    first_seen = {}
    earlier = []  # for each picture seen before: the index it was first seen at
    for i, name in enumerate(numbered(p.out, "r")):
        d = digest(name)
        if d in first_seen:
            earlier.append(first_seen[d])
        else:
            first_seen[d] = i
    backwards = sum(1 for a, b in zip(earlier, earlier[1:]) if b < a)
    check(len(earlier) >= 10 and backwards >= 5,
          "rewind: %d earlier picture(s), %d step(s) backwards" % (len(earlier), backwards))


def input_keys(p):
    """5 (coin 1), 1 (start 1) and Left (player 1) held through the X server
    reach the board's ports: tv2a_keys copies them into backup RAM each
    frame, and the NVRAM file saved at quit shows each bit low while held and
    high again once released."""
    with Playing(p, ["--graphics-backend", "software", "tv2a_keys.zip"], title="Keys Test") as w:
        code, log = w.hold("5 1 Left", 30, 30, 30)
    check(code == 0, "keys: exit %s\n%s" % (code, log))
    saved = [os.path.join(d, "tv2a_keys.nv") for d, _, names in os.walk(p.root)
             if "tv2a_keys.nv" in names]
    check(len(saved) == 1, "keys: NVRAM files written: %s\n%s" % (saved, log))
    if len(saved) != 1:
        return
    with open(saved[0], "rb") as f:
        data = f.read()
    check(data[:4] == b"TVRS" and struct.unpack_from("<I", data, 4)[0] == 3,
          "keys: no port block in " + saved[0])
    # Per port: (id, 1, every bit low in some frame, the last frame's port).
    ports = [struct.unpack_from("<4I", data, 8 + 16 * i) for i in range(3)]
    held = [p_[2] for p_ in ports]
    last = [p_[3] for p_ in ports]
    check(held == [0xEE, 0x7F, 0xFF],
          "keys: ports low while held 0x%02x 0x%02x 0x%02x, want 0xee 0x7f 0xff" % tuple(held))
    check(last == [0xFF, 0xFF, 0xFF],
          "keys: ports at quit 0x%02x 0x%02x 0x%02x, want all released" % tuple(last))


def xlib_python():
    """An interpreter with python3-xlib: this one, else the system's."""
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run(
                [python, "-c", "import Xlib"], capture_output=True).returncode == 0:
            return python
    skip("python3-xlib is not installed (scripts/packages.txt lists it)")


def drop(p):
    """Files dropped on the window as a file manager drops them: a text file
    changes nothing, an upper-case .ZIP takes over from the game playing,
    whose NVRAM is saved first."""
    python = xlib_python()
    if not shutil.which("xdotool"):
        skip("xdotool is needed (scripts/packages.txt lists it)")
    notes = os.path.join(p.root, "notes.txt")
    with open(notes, "w") as f:
        f.write("not a game\n")
    archive = os.path.join(p.root, "TV2A_KEYS.ZIP")
    shutil.copy(os.path.join(p.cwd, "tv2a_keys.zip"), archive)
    dropper = os.path.join(os.path.dirname(__file__), "xdnd_drop.py")
    results = []
    with Playing(p, ["--graphics-backend", "software", "--log-level", "debug", "tv2a_play.zip"],
                 managed=False) as w:
        w.frame(5)
        for path in (notes, archive) if w.window else ():
            done = subprocess.run([python, dropper, w.window, path], capture_output=True, text=True,
                                  timeout=HANG)
            results.append(done.stdout.strip() or done.stderr.strip())
            # The loop takes one dropped file a frame: the next drop waits
            # for frames that have read this one.
            w.frames_on(3)
        check(results == ["accepted", "accepted"], "drop: the window's answers %s" % results)
        if w.wait_log(r"launched 'tv2a_keys' from a dropped file"):
            check(bool(x_session.find_window("Keys Test", w.process)),
                  "drop: the title is not the dropped game's")
        code, log = w.stop()
    check(code == 0, "drop: exit %s\n%s" % (code, log))
    check(log.count("from a dropped file") == 1 and
          "launched 'tv2a_keys' from a dropped file" in log,
          "drop: want one launch of tv2a_keys\n" + log)
    saved = {n for _, _, names in os.walk(p.root) for n in names if n.endswith(".nv")}
    check("tv2a_play.nv" in saved and "tv2a_keys.nv" in saved,
          "drop: NVRAM files saved: %s" % sorted(saved))


def read_wav(path):
    with wave.open(path) as w:
        return w.getnchannels(), w.getframerate(), w.getnframes(), w.readframes(w.getnframes())


def rms(data):
    values = struct.unpack("<%dh" % (len(data) // 2), data)
    return math.sqrt(sum(v * v for v in values) / max(1, len(values)))


def sox_hz(path):
    stat = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True).stderr
    m = re.search(r"Rough\s+frequency:\s+(\d+)", stat)
    return int(m.group(1)) if m else 0


def audio(p):
    dump = p.path("a.wav")
    code, log = p.run(["--graphics-backend", "software", "--run-frames", "120", "--dump-audio",
                       dump, "tv2a_play.zip"])
    check(code == 0, "audio: exit %d\n%s" % (code, log))
    check(not os.path.exists(dump + ".part"), "audio: the temporary file is left behind")
    channels, rate, frames, data = read_wav(dump)
    want = 120 * rate / BOARD_HZ
    check(channels == 2 and rate == 44100, "audio: %d channel(s) at %d Hz" % (channels, rate))
    check(abs(frames - want) <= rate / BOARD_HZ, "audio: %d frames, want %.0f" % (frames, want))
    # The left channel after the first 0.2 s, for sox.
    tail = p.path("a_left.wav")
    left = b"".join(data[i:i + 2] for i in range(int(0.2 * rate) * 4, len(data), 4))
    with wave.open(tail, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(left)
    hz = sox_hz(tail)
    check(abs(hz - 100) <= 2, "audio: sox finds %d Hz, want the 100 Hz tone" % hz)


def volume(p):
    def played(percent):
        raw = p.path("disk_%d.raw" % percent)
        p.ini("[audio]\ngame_volume = true\nvolume_tv2a_play = %d\n" % percent)
        code, log = p.run(["--graphics-backend", "software", "--run-frames", "120",
                           "tv2a_play.zip"],
                          env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw})
        check(code == 0, "volume: exit %d at %d %%\n%s" % (code, percent, log))
        with open(raw, "rb") as f:
            data = f.read()
        return data[len(data) // 4 // 4 * 4:]  # past the priming silence and the start
    def sounding_rms(data):
        # Stretches the device played silence in (a loaded machine falls
        # behind now and then) say nothing of the volume: runs of silent
        # frames, which the tone never holds, are left out, to the sample.
        values = struct.unpack("<%dh" % (len(data) // 2), data)
        frames = list(zip(values[0::2], values[1::2]))
        kept, silent = [], []
        for frame in frames + [(1, 1)]:
            if frame == (0, 0):
                silent.append(frame)
                continue
            if len(silent) < 4:
                kept += silent
            silent = []
            kept.append(frame)
        kept.pop()
        return math.sqrt(sum(l * l + r * r for l, r in kept) / max(1, 2 * len(kept)))
    full, half = sounding_rms(played(100)), sounding_rms(played(50))
    check(full > 1000 and abs(half / full - 0.5) < 0.05,
          "volume: RMS %.1f at 50 %% against %.1f at 100 %%" % (half, full))


def fault(p):
    code, log = p.run(["--graphics-backend", "software", "--run-frames", "200",
                       "tv2a_fault.zip"])
    check(code == 1 and "[ERROR] stopping: " in log, "fault: exit %d\n%s" % (code, log))


def stage_rows(report, kind):
    """The rows of the report's CPU or GPU table: name -> sample count, or
    None for a stage that never ran."""
    heading = "--- per-stage %s (ms)" % kind
    if heading not in report:
        return {}
    table = report.split(heading, 1)[1].split("\n\n", 1)[0]
    rows = {}
    for line in table.splitlines()[2:]:
        fields = line.split()
        if len(fields) >= 2 and fields[0] != "stage":
            rows[fields[0]] = None if line.endswith("(never ran)") else int(fields[1])
    return rows


def csv_rows(path):
    with open(path) as f:
        lines = f.read().splitlines()
    check(lines[:1] == ["kind,stage,samples,mean_ms,p50_ms,p95_ms,p99_ms"],
          "profile: CSV header %s" % lines[:1])
    return {tuple(line.split(",")[:2]): line.split(",")[2:] for line in lines[1:]}


# --profile's seconds as a guard only: the runs that check the tables end at
# a frame count, so that however slow the machine they time the same frames.
PROFILE_GUARD = ["--profile", "600"]


def profile(p):
    """--profile with --profile-after 10 on the software renderer one frame
    behind: every per-frame stage and the frame times start with frame 11,
    the tables go to standard output and the CSV, and a renderer without GPU
    timestamps says so once. A run of --profile 1 ends by itself with its
    report (how many frames its second holds is the machine's)."""
    code, log = p.run(["--graphics-backend", "software", "--profile", "1", "tv2a_play.zip"])
    m = re.search(r"frames presented  : (\d+)", p.stdout)
    check(code == 0 and m is not None and int(m.group(1)) >= 1,
          "profile: --profile 1: exit %d\n%s%s" % (code, p.stdout, log))
    csv_path = p.path("profile.csv")
    if os.path.exists(csv_path):
        os.remove(csv_path)
    code, log = p.run(["--graphics-backend", "software"] + PROFILE_GUARD +
                      ["--run-frames", "70", "--profile-after", "10", "--profile-csv", csv_path,
                       "tv2a_play.zip"])
    report = p.stdout
    check(code == 0, "profile: exit %d\n%s" % (code, log))
    m = re.search(r"frames presented  : (\d+)", report)
    check(m is not None, "profile: no frame report\n" + report)
    if not m:
        return
    timed = int(m.group(1)) - 10
    rows = stage_rows(report, "CPU")
    for name in ("run_frame", "cpu_i960", "cpu_copro", "cpu_sound", "geometry_engine",
                 "tilemap_compose", "present_wait", "software_snapshot", "submit_and_present"):
        check(rows.get(name) == timed, "profile: %s has %s samples, not %d\n%s"
              % (name, rows.get(name), timed, report))
    check(rows.get("software_wait") == 2 * timed, "profile: software_wait %s" % rows.get("software_wait"))
    check(0 < (rows.get("software_async_draw") or 0) <= timed,
          "profile: software_async_draw %s" % rows.get("software_async_draw"))
    for name in rows:
        check(not name.startswith("m3_") and name not in ("software_renderer", "command_recording"),
              "profile: %s ran on this path" % name)
    check("(this device does not report GPU timestamps)" in report, "profile: GPU line\n" + report)
    check(log.count("this device does not report GPU timestamps; --profile's GPU-side figures "
                    "will be empty, not zero") == 1, "profile: the warning is not given once\n" + log)
    check("texture snapshots  : " in report, "profile: no snapshot line\n" + report)
    if os.path.exists(csv_path):
        csv = csv_rows(csv_path)
        check({stage for kind, stage in csv} == set(rows) and all(k == "cpu" for k, _ in csv),
              "profile: CSV rows %s against the table's %s" % (sorted(csv), sorted(rows)))
        check(csv.get(("cpu", "run_frame"), [""])[0] == str(timed), "profile: CSV run_frame")
    else:
        check(False, "profile: no CSV written\n" + log)


def profile_vulkan(p):
    """The program itself on Vulkan, whose device reports GPU timestamps: the
    GPU table has its five rows, an empty one marked as never run."""
    csv_path = p.path("profile_vulkan.csv")
    code, log = p.run(["--graphics-backend", "vulkan"] + PROFILE_GUARD +
                      ["--run-frames", "30", "--profile-csv", csv_path, "tv2a_play.zip"],
                      program=p.boot)
    if code != 0 and any(m in log for m in BACKEND_MISSING):
        skip("the Vulkan backend cannot start here:\n" + log)
    report = p.stdout
    check(code == 0, "profile_vulkan: exit %d\n%s" % (code, log))
    gpu = stage_rows(report, "GPU")
    if not gpu:
        skip("this Vulkan device reports no GPU timestamps:\n" + report)
    check(sorted(gpu) == sorted(["gpu_texture_decode", "gpu_poly3d", "gpu_composite",
                                 "gpu_present", "gpu_tilemap_compose"]),
          "profile_vulkan: GPU rows %s" % sorted(gpu))
    check((gpu.get("gpu_poly3d") or 0) > 0, "profile_vulkan: no polygon pass timed\n" + report)
    cpu = stage_rows(report, "CPU")
    for name in ("command_recording", "tilemap_upload_memcpy", "poly3d_build_and_memcpy"):
        check((cpu.get(name) or 0) > 0, "profile_vulkan: %s not timed\n%s" % (name, report))
    csv = csv_rows(csv_path) if os.path.exists(csv_path) else {}
    for name, count in gpu.items():
        want = ["0", "", "", "", ""] if count is None else None
        got = csv.get(("gpu", name))
        check(got is not None and (want is None or got == want) and
              (count is None or got[0] == str(count)), "profile_vulkan: CSV %s: %s" % (name, got))


def dump_files(folder):
    """The files of a texture dump: relative path -> content digest."""
    found = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            found[os.path.relpath(path, folder)] = digest(path)
    return found


def dump_textures(p):
    """Texture dumping in the window, asked for by the option or by the
    setting, writes the boot test's dump of the same frames: the textures,
    the sheets, the frame that brought a texture and the page."""
    reference = os.path.join(p.root, "nv_boot")
    code, log = p.run(["--nvram", reference, "--boot-test", "60", "--dump-textures",
                       "tv2b_echo.zip"], program=p.boot)
    check(code == 0, "dump: the boot test exits %d\n%s" % (code, log))
    want = dump_files(os.path.join(reference, "textures", "tv2b_echo", "dump"))
    check(any(n.startswith("tex_") for n in want), "dump: the boot test dumped no texture: %s" % want)
    for how in ("option", "setting"):
        nv = os.path.join(p.root, "nv_" + how)
        args = ["--graphics-backend", "software", "--nvram", nv, "--run-frames", "60"]
        p.ini("[video]\ndump_textures = %s\n" % ("true" if how == "setting" else "false"))
        if how == "option":
            args.append("--dump-textures")
        code, log = p.run(args + ["tv2b_echo.zip"])
        folder = os.path.join(nv, "textures", "tv2b_echo", "dump")
        check(code == 0 and "texture dump: 1 texture(s)" in log, "dump (%s): exit %d\n%s" % (how, code, log))
        got = dump_files(folder)
        check(got == want, "dump (%s): %s against the boot test's %s" % (how, sorted(got), sorted(want)))
        for name in got:
            if name.endswith(".png"):
                check(subprocess.run(["pngcheck", "-q", os.path.join(folder, name)]).returncode == 0,
                      "dump (%s): pngcheck fails on %s" % (how, name))


def solid_png(width, height, rgba):
    """An RGBA PNG of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + rgba * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def custom_textures(p):
    """A replacement pack named as the dump names the checkered texture
    paints its quad in the pack's colour through a GPU renderer; with the
    setting off the game's own texture shows."""
    nv = os.path.join(p.root, "nv")
    code, log = p.run(["--nvram", nv, "--boot-test", "10", "--dump-textures", "tv2b_echo.zip"],
                      program=p.boot)
    dumped = [n for n in os.listdir(os.path.join(nv, "textures", "tv2b_echo", "dump"))
              if n.startswith("tex_")] if code == 0 else []
    check(len(dumped) == 1, "pack: the boot test dumped %s\n%s" % (dumped, log))
    if not dumped:
        return
    with open(os.path.join(nv, "textures", "tv2b_echo", "dump", dumped[0]), "rb") as f:
        width, height = struct.unpack(">II", f.read(24)[16:24])
    pack = os.path.join(nv, "textures", "tv2b_echo", "load")
    os.makedirs(pack)
    with open(os.path.join(pack, dumped[0]), "wb") as f:
        f.write(solid_png(width, height, b"\xff\x00\xff\xff"))
    missing = []
    cases = [("opengl", True), ("opengl", False), ("vulkan", True)]
    for backend, on in cases:
        shot = p.path("pack_%s_%s.png" % (backend, "on" if on else "off"))
        p.ini("[video]\ncustom_textures = %s\n" % ("true" if on else "false"))
        code, log = p.run(["--graphics-backend", backend, "--nvram", nv, "--run-frames", "30",
                           "--screenshot", shot, "tv2b_echo.zip"], program=p.boot)
        if code != 0 and any(m in log for m in BACKEND_MISSING):
            print("the %s backend cannot start here" % backend)
            missing.append(backend)
            continue
        check(code == 0, "pack (%s): exit %d\n%s" % (backend, code, log))
        check(("custom textures: 1 loaded from '%s'" % pack in log) == on,
              "pack (%s, %s): load line\n%s" % (backend, on, log))
        width, height, rgba = picture_pixels(shot)
        magenta = sum(1 for i in range(0, len(rgba), 4) if rgba[i:i + 3] == b"\xff\x00\xff")
        # The checkered quad covers 160 x 160 pixels.
        check(magenta >= 25000 if on else magenta == 0,
              "pack (%s, %s): %d pixels in the pack's colour" % (backend, on, magenta))
    if len(missing) == len(cases):
        skip("no GPU backend can start here")


def blocker(p, name):
    """A regular file where a folder is wanted: root writes through folder
    permissions, not through a file."""
    path = os.path.join(p.root, name)
    with open(path, "w") as f:
        f.write("a file, not a folder\n")
    return path


def state_folder_blocked(p):
    """F6 when the state folder cannot be made: the step that failed and its
    reason, then the slot's failure; the run goes on and ends well."""
    nv = os.path.join(p.root, "nv")
    os.makedirs(nv)
    states = blocker(p, os.path.join("nv", "states"))
    code, log = p.run(["--graphics-backend", "software", "--nvram", nv, "tv2a_play.zip"],
                      "f10:F6,f20:F9")
    check(code == 0, "state folder: exit %d\n%s" % (code, log))
    for line in ("[ERROR] save-state: could not create '%s': Not a directory\n" % states,
                 "[WARN ] could not save state to slot 'quick'\n"):
        check(line in log, "state folder: no %r\n%s" % (line, log))
    check("could not write '" not in log, "state folder: the file's open was reported\n" + log)


def nvram_unwritable(p):
    """NVRAM that cannot be written: the boot test, whose result it carries,
    fails; the window warns and ends as it would."""
    folder = blocker(p, "nv_file")
    taken = os.path.join(p.root, "nv_taken")
    os.makedirs(os.path.join(taken, "tv2a_play.nv"))
    cases = [  # (NVRAM folder, the warning, window args or None for the boot test, exit)
        (folder, "[WARN ] could not create '%s': " % folder, None, 1),
        (taken, "[WARN ] could not write nvram to '%s/tv2a_play.nv': " % taken, None, 1),
        (folder, "[WARN ] could not create '%s': " % folder, ["--run-frames", "10"], 0),
    ]
    for nv, warning, window, want in cases:
        if window is None:
            code, log = p.run(["--nvram", nv, "--boot-test", "5", "tv2a_play.zip"], program=p.boot)
        else:
            code, log = p.run(["--graphics-backend", "software", "--nvram", nv] + window +
                              ["tv2a_play.zip"])
        label = "nvram (%s, %s)" % ("window" if window else "boot test", nv)
        check(code == want and warning in log, "%s: exit %d\n%s" % (label, code, log))
        error = "[ERROR] --boot-test: the NVRAM was not written, so the run's result is lost\n"
        check((error in log) == (window is None), "%s: the boot test's line\n%s" % (label, log))


def dump_audio_unwritable(p):
    """A WAV that cannot be written fails the run after it ends, in the
    window as in the boot test."""
    wav = os.path.join(blocker(p, "wav_file"), "x.wav")
    line = "[ERROR] could not open '%s' for writing\n" % wav
    for label, args, program in (
            ("window", ["--graphics-backend", "software", "--run-frames", "10"], None),
            ("boot test", ["--boot-test", "10"], p.boot)):
        code, log = p.run(args + ["--dump-audio", wav, "tv2a_play.zip"], program=program)
        check(code == 1 and line in log, "dump-audio (%s): exit %d\n%s" % (label, code, log))


def dump_audio_silent(p):
    """A Model 3 set without a sound board leaves a WAV of silence the run's
    length, as a Model 2 set leaves its sound."""
    dump = p.path("silent.wav")
    if os.path.exists(dump):
        os.remove(dump)
    code, log = p.run(["--graphics-backend", "opengl", "--run-frames", "60", "--dump-audio", dump,
                       "tv3_10.zip"], program=p.boot)
    if code != 0 and any(m in log for m in BACKEND_MISSING):
        skip("the OpenGL backend cannot start here:\n" + log)
    check(code == 0, "silent dump: exit %d\n%s" % (code, log))
    check("[info ] --dump-audio: 'tv3_10' has no sound board; the capture holds silence\n" in log,
          "silent dump: no line\n" + log)
    if not os.path.exists(dump):
        check(False, "silent dump: no WAV\n" + log)
        return
    channels, rate, frames, data = read_wav(dump)
    want = 60 * rate / BOARD_HZ
    check(channels == 2 and rate == 44100, "silent dump: %d channel(s) at %d Hz" % (channels, rate))
    check(abs(frames - want) <= 1, "silent dump: %d frames, want %.0f" % (frames, want))
    check(data == bytes(len(data)), "silent dump: not silence")


def vulkan_device(p):
    """Vulkan on a device that rasterises on the processor says so once, by
    the device's name; a GPU says nothing of it."""
    code, log = p.run(["--graphics-backend", "vulkan", "--run-frames", "5", "tv2a_play.zip"],
                      program=p.boot)
    if code != 0 and any(m in log for m in BACKEND_MISSING):
        skip("the Vulkan backend cannot start here:\n" + log)
    check(code == 0, "vulkan: exit %d\n%s" % (code, log))
    m = re.search(r"\[info \] device '([^']+)' \(Vulkan ", log)
    check(m is not None, "vulkan: no device line\n" + log)
    if not m:
        return
    name = m.group(1)
    line = ("[info ] device '%s' is a CPU rasteriser: the 3D passes run on the processor, so the "
            "software renderer (--graphics-backend software) may well be faster\n" % name)
    cpu = any(name.lower().startswith(n) for n in ("llvmpipe", "lavapipe", "swiftshader"))
    check(log.count(line) == (1 if cpu else 0), "vulkan: %s, the line %s\n%s"
          % (name, "missing" if cpu else "said", log))


def platform_lines(p):
    """A plain run speaks of this platform's light-gun devices, and of a
    missing polygon ROM only when a model asks for one (tv2a_play draws
    none), in the window and in the boot test."""
    devices = "/dev/input"
    listable = os.path.isdir(devices) and os.access(devices, os.R_OK | os.X_OK)
    for label, args, program in (
            ("window", ["--graphics-backend", "software", "--run-frames", "20"], None),
            ("boot test", ["--boot-test", "20"], p.boot)):
        code, log = p.run(args + ["tv2a_play.zip"], program=program)
        check(code == 0, "%s: exit %d\n%s" % (label, code, log))
        check("rawinput" not in log.lower(), "%s: another platform's words\n%s" % (label, log))
        check("geo: no polygon ROM" not in log, "%s: a polygon ROM no model needs\n%s" % (label, log))
        if label == "window" and not listable:
            check(re.search(r"\[WARN \] light guns: cannot list /dev/input: .+; no light gun "
                            r"will be read\n", log) is not None,
                  "%s: no light-gun line\n%s" % (label, log))


# The numbered pictures each scenario writes, cleared before it runs.
STEMS = {"numbered": ("n", "f"), "states": ("q",), "pause": ("p",), "rewind": ("r",)}
SCENARIOS = {"screenshot": screenshot, "screenshot_opengl": gpu_screenshot("opengl"),
             "screenshot_vulkan": gpu_screenshot("vulkan"), "numbered": numbered_shots, "hotkey": hotkey,
             "states": states, "pause": pause,
             "fast_forward": fast_forward, "rewind": rewind, "audio": audio, "volume": volume, "fault": fault, "input_keys": input_keys, "drop": drop,
             "profile": profile, "profile_vulkan": profile_vulkan,
             "dump_textures": dump_textures, "custom_textures": custom_textures,
             "state_folder_blocked": state_folder_blocked, "nvram_unwritable": nvram_unwritable,
             "dump_audio_unwritable": dump_audio_unwritable, "dump_audio_silent": dump_audio_silent,
             "vulkan_device": vulkan_device, "platform_lines": platform_lines}


def main():
    tovrin, boot, sets, out, name = sys.argv[1:6]
    if not os.environ.get("DISPLAY"):
        skip("no X display (Xvfb is not installed)")
    for program in ("pngcheck", "sox"):
        if not shutil.which(program):
            skip(program + " is not installed (scripts/packages.txt lists it)")
    if not os.path.exists(os.path.join(sets, "tv2a_play.zip")):
        skip("the builder's sets are missing: " + sets)
    os.makedirs(out, exist_ok=True)
    for stem in STEMS.get(name, ()):
        for old in numbered(out, stem):
            os.remove(old)
    with tempfile.TemporaryDirectory(prefix="vrn_play_") as root:
        SCENARIOS[name](Play(tovrin, boot, sets, os.path.abspath(out), root))
    for failure in FAILURES:
        print("FAIL: " + failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
