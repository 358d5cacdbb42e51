#!/usr/bin/env python3
"""Runs the program's window as a user would: window_cli_test.py <tovrin>
<scenario>. Meant to run under under_xvfb.py; scenarios that need focus or
fullscreen start openbox. Each scenario gets a fresh settings folder and
working directory. Scripted keys fire at frames (TOVRIN_UI_SCRIPT's
"f<N>:Key"), and the scenarios wait for what the program does; timeouts
only guard against a hang. Exit 77 means skipped."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import x_session
from x_session import HANG

SKIP = 77
TOVRIN = None
FAILURES = []
EM_DASH = "\u2014"


def check(condition, message):
    if not condition:
        FAILURES.append(message)


def tool(name):
    path = shutil.which(name)
    if not path:
        print(f"skipped: {name} is not installed (scripts/packages.txt lists it)")
        sys.exit(SKIP)
    return path


class Sandbox:
    def __init__(self, root):
        self.root = root
        self.cwd = os.path.join(root, "work")
        self.cfg = os.path.join(root, "cfg")
        self.roms = os.path.join(root, "sets", "R")
        os.makedirs(self.cwd)
        os.makedirs(self.cfg)
        env = dict(os.environ)
        env.pop("TOVRIN_UI_SCRIPT", None)
        env["HOME"] = os.path.join(root, "home")
        env["XDG_CONFIG_HOME"] = os.path.join(root, "xdg")
        env["SDL_AUDIODRIVER"] = "dummy"
        self.env = env
        self.wm = None

    def ini(self):
        return os.path.join(self.cfg, "tovrin.ini")

    def write_ini(self, text):
        with open(self.ini(), "w") as f:
            f.write(text)

    def read_ini(self):
        with open(self.ini()) as f:
            return f.read()

    def start(self, args, env=None):
        full = [TOVRIN, "--config", self.cfg] + args
        e = dict(self.env)
        e.update(env or {})
        return subprocess.Popen(full, cwd=self.cwd, env=e, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def start_logged(self, args, env=None):
        """Starts the program with its log in a file read as it runs; the
        process and the log."""
        log = x_session.Log(os.path.join(self.root, "tovrin.log"))
        e = dict(self.env)
        e.update(env or {})
        full = [TOVRIN, "--config", self.cfg] + args
        return subprocess.Popen(full, cwd=self.cwd, env=e, stdout=subprocess.DEVNULL,
                                stderr=log.file), log

    def run(self, args, env=None, unset=(), timeout=HANG):
        e = dict(self.env)
        e.update(env or {})
        for name in unset:
            e.pop(name, None)
        full = [TOVRIN, "--config", self.cfg] + args
        p = subprocess.run(full, cwd=self.cwd, env=e, capture_output=True, timeout=timeout)
        return p.returncode, p.stderr.decode("utf-8", "replace")

    def window_manager(self):
        tool("openbox")
        tool("xprop")
        self.wm = x_session.start_window_manager()

    def close(self):
        if self.wm:
            self.wm.terminate()
            self.wm.wait()


def finish(process, timeout=HANG):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        FAILURES.append("the program did not end in time")
    return process.returncode, err.decode("utf-8", "replace")


def find_window(pattern, process=None, env=None):
    """The ids of the windows whose name matches, waiting for one while
    `process` runs."""
    tool("xdotool")
    return x_session.find_window(pattern, process, env=env)


def window_name(wid):
    return subprocess.run([tool("xdotool"), "getwindowname", wid], capture_output=True,
                          text=True).stdout.rstrip("\n")


def window_size(wid):
    out = subprocess.run([tool("xwininfo"), "-id", wid], capture_output=True, text=True).stdout
    size = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Width:", "Height:"):
            if line.startswith(key):
                size[key] = int(line.split()[1])
    return size.get("Width:"), size.get("Height:")


def wait_for_size(wid, want, timeout=HANG):
    end = time.monotonic() + timeout
    size = window_size(wid)
    while size != want and time.monotonic() < end:
        time.sleep(x_session.POLL)
        size = window_size(wid)
    return size


# ---- scenarios -------------------------------------------------------------

def s_opengl(box):
    code, err = box.run(["--graphics-backend", "opengl", "--run-frames", "120"])
    check(code == 0, f"exit {code}\n{err}")
    check("window 992x768 logical, 992x768 pixels (x11)" in err, err)
    check("entering main loop; Escape back to games, F9 quits, P pauses, Tab fast-forwards, "
          "F6/F7 quick save/load, F8 FPS, F10 menu, F11 fullscreen, F12 screenshot" in err, err)


def stop(process):
    """Asks a running program to quit, as the desktop does."""
    process.terminate()
    return finish(process)


def s_vulkan(box):
    code, err = box.run(["--graphics-backend", "vulkan", "--run-frames", "1"])
    if "this build has no Vulkan renderer" in err:
        print("skipped: this tovrin has no Vulkan renderer yet")
        sys.exit(SKIP)
    p = box.start(["--graphics-backend", "vulkan"])
    ids = find_window(r"no game \[Vulkan\]", p)
    code, err = stop(p)
    check(code == 0, f"vulkan: exit {code}\n{err}")
    check(len(ids) == 1, f"vulkan: windows {ids}\n{err}")
    p = box.start(["--graphics-backend", "vulkan"],
                  env={"VK_ICD_FILENAMES": "/nonexistent.json"})
    ids = find_window(r"no game \[OpenGL\]", p)
    code, err = stop(p)
    check(code == 0, f"fallback: exit {code}\n{err}")
    check("Vulkan is unavailable; falling back to OpenGL" in err, err)
    check(len(ids) == 1, f"fallback: windows {ids}\n{err}")


def s_no_display(box):
    code, err = box.run(["--run-frames", "10"], unset=("DISPLAY", "WAYLAND_DISPLAY"))
    check(code == 1, f"exit {code}\n{err}")
    check("[ERROR] no display could be opened (DISPLAY is not set); --boot-test FRAMES runs a "
          "board without one\n" in err, err)
    check("falling back" not in err, err)


def s_script(box):
    code, err = box.run([], env={"TOVRIN_UI_SCRIPT": "300:Nonsense,500:F9"})
    check(code == 0, f"exit {code}\n{err}")
    check("TOVRIN_UI_SCRIPT: unknown key 'Nonsense'" in err, err)


def s_hotkeys(box):
    os.makedirs(box.roms)
    # F8 toggles the counter, but not while the menu F10 opened has the keys.
    for script, want in (("f10:F8,f20:F9", "show_fps = true"),
                         ("f5:F10,f10:F8,f20:F9", "show_fps = false")):
        if os.path.exists(box.ini()):
            os.remove(box.ini())
        code, err = box.run(["--rom-dir", box.roms], env={"TOVRIN_UI_SCRIPT": script})
        check(code == 0, f"{script}: exit {code}\n{err}")
        check(want in box.read_ini(), f"{script}: tovrin.ini lacks {want!r}")
    code, err = box.run(["--rom-dir", box.roms], env={"TOVRIN_UI_SCRIPT": "f10:AC Back"})
    check(code == 0, f"AC Back: exit {code}\n{err}")


def open_window(box, managed=False):
    """Starts the program with OpenGL; its process and its window's ids."""
    if managed:
        box.window_manager()
    p = box.start(["--graphics-backend", "opengl"])
    ids = find_window(r"no game \[OpenGL\]", p)
    check(len(ids) == 1, f"windows {ids}")
    return p, ids


def s_software(box):
    p = box.start(["--graphics-backend", "software"])
    ids = find_window(r"no game \[Software\]", p)
    check(len(ids) == 1, f"windows {ids}")
    code, err = stop(p)
    check(code == 0, f"exit {code}\n{err}")
    check("software renderer: one frame behind, on its own thread" in err, err)


def s_duration(box):
    """--duration is about the wall clock itself: the run ends by itself,
    not before its two seconds, and reports the frames it made and the time
    it took. How many frames fit in them, and how much longer a loaded
    machine takes, depend on the machine and are not checked."""
    started = time.monotonic()
    code, err = box.run(["--graphics-backend", "opengl", "--duration", "2"])
    took = time.monotonic() - started
    check(code == 0, f"exit {code}\n{err}")
    check(took >= 2.0, f"ended after {took:.2f} s")
    # The report gives the time the run took, which a loaded machine
    # stretches past the two seconds.
    m = re.search(r"OpenGL: (\d+) frame\(s\) over (\d+\.\d)s, average ", err)
    check(m is not None and int(m.group(1)) >= 1 and float(m.group(2)) >= 2.0, err)


STATUS_LINE = r"^\[debug\] [\d.]+ of [\d.]+ Hz"


def s_release(box):
    box.window_manager()
    p, log = box.start_logged(["--graphics-backend", "opengl", "--log-level", "debug"])
    ids = find_window(r"no game \[OpenGL\]", p)
    check(len(ids) == 1, f"windows {ids}")
    if ids:
        xdotool = tool("xdotool")
        subprocess.run([xdotool, "windowactivate", "--sync", ids[0]], timeout=HANG)
        at = len(log.text())
        subprocess.run([xdotool, "keydown", "F9"], timeout=HANG)
        # Two status lines on, whole frames have read their events since
        # the press: F9 held, the program still runs.
        for _ in range(2):
            at = log.wait(STATUS_LINE, p, at) if at is not None else None
        check(at is not None and p.poll() is None, "quit on the press, not the release")
        subprocess.run([xdotool, "keyup", "F9"], timeout=HANG)
    try:
        code = p.wait(HANG)
    except subprocess.TimeoutExpired:
        code = x_session.stop_process(p)
        check(False, "the program did not end after the release")
    log.close()
    check(code == 0, f"exit {code}\n{log.text()}")


def s_title(box):
    p, ids = open_window(box)
    if ids:
        name = window_name(ids[0])
        check(name == f"Tovrin {EM_DASH} no game [OpenGL]", f"title {name!r}")
    code, err = stop(p)
    check(code == 0, f"exit {code}\n{err}")


def s_fullscreen(box):
    p, ids = open_window(box, managed=True)
    if ids:
        xdotool = tool("xdotool")
        for want in ((1280, 1024), (992, 768)):
            subprocess.run([xdotool, "windowactivate", "--sync", ids[0], "key", "F11"], timeout=HANG)
            size = wait_for_size(ids[0], want)
            check(size == want, f"size {size}, expected {want}")
    code, err = stop(p)
    check(code == 0, f"exit {code}\n{err}")


def s_modes(box):
    box.window_manager()
    for mode, want in (("1280x1024", "fullscreen at 1280x1024"),
                       ("1x1", "fullscreen_resolution 1x1 is not a mode this display offers; "
                               "using its own")):
        box.write_ini(f"[video]\nfullscreen = true\nfullscreen_resolution = {mode}\n")
        code, err = box.run(["--run-frames", "20"])
        check(code == 0, f"{mode}: exit {code}\n{err}")
        check(want in err, f"{mode}: log lacks {want!r}\n{err}")


def s_settings(box):
    code, err = box.run(["--run-frames", "10"])
    check(code == 0, f"first run: exit {code}\n{err}")
    before = box.read_ini()
    code, err = box.run(["--render-scale", "4", "--run-frames", "10"])
    check(code == 0, f"exit {code}\n{err}")
    check(box.read_ini() == before, "tovrin.ini changed")


def touch(path):
    with open(path, "wb") as f:
        f.write(b"PK\x03\x04")


def s_picker(box):
    os.makedirs(box.roms)
    # One set as .ZIP and .7z, listed once; an include list above R names
    # it and another; the exclude list is ignored beside an include list.
    touch(os.path.join(box.roms, "TVTEST.ZIP"))
    touch(os.path.join(box.roms, "tvtest.7z"))
    touch(os.path.join(box.roms, "tvshare.zip"))
    touch(os.path.join(box.roms, "tvdev.zip"))
    touch(os.path.join(box.roms, "tvm3.zip"))
    touch(os.path.join(box.roms, "unknown.zip"))
    with open(os.path.join(os.path.dirname(box.roms), "include.txt"), "w") as f:
        f.write("TVTEST.zip\ntvshare\n  # a comment\ntvm3.7z\n")
    with open(os.path.join(box.roms, "exclude.txt"), "w") as f:
        f.write("tvshare\n")
    code, err = box.run(["--rom-dir", box.roms], env={"TOVRIN_UI_SCRIPT": "f10:F9"})
    check(code == 0, f"exit {code}\n{err}")
    want = f"game picker: 3 launchable set(s) (m1='', m2='{box.roms}', m3='')"
    check(want in err, f"log lacks {want!r}\n{err}")
    # Without the include list the exclude list applies.
    os.remove(os.path.join(os.path.dirname(box.roms), "include.txt"))
    code, err = box.run(["--rom-dir", box.roms], env={"TOVRIN_UI_SCRIPT": "f10:F9"})
    want = f"game picker: 3 launchable set(s) (m1='', m2='{box.roms}', m3='')"
    check(want in err, f"no include list: log lacks {want!r}\n{err}")


def s_families(box):
    box.write_ini("[gamepad]\n\n[tvclone]\npad1_button_button1 = 3\n\n"
                  "[nosuchset]\npad1_button_button1 = 2\n")
    code, err = box.run(["--run-frames", "10"])
    check(code == 0, f"exit {code}\n{err}")
    check("tovrin.ini: no game family 'nosuchset'; its gamepad layout is ignored" in err, err)
    ini = box.read_ini()
    check("[tvtest]" in ini and "[tvclone]" not in ini and "[nosuchset]" not in ini,
          f"sections not normalised:\n{ini}")


def s_resetting(box):
    """On a bare X server that resets when its last client leaves (started
    without -noreset and made to end at that reset, so that a moment
    without a connection shows every time), the fallback from a Vulkan that
    cannot start opens the OpenGL window, and a renderer switch from the
    menu opens the software one, each on the same server."""
    tool("xdotool")
    cases = (
        (["--graphics-backend", "vulkan"], {"VK_ICD_FILENAMES": "/nonexistent.json"},
         "Vulkan is unavailable; falling back to OpenGL", r"no game \[OpenGL\]"),
        # The menu is open on the Display page: the renderer row, one step
        # right of OpenGL, the menu closed.
        (["--graphics-backend", "opengl"], {"TOVRIN_UI_SCRIPT": "f10:Down,f20:Right,f30:F10"},
         "relaunching renderer as 'software'...", r"no game \[Software\]"),
    )
    for args, env, said, title in cases:
        if os.path.exists(box.ini()):
            os.remove(box.ini())
        server, display = x_session.start_xvfb(resetting=True)
        if not server:
            check(False, "Xvfb did not start")
            return
        env = dict(env, DISPLAY=display)
        p, log = box.start_logged(args, env=env)
        try:
            # Nothing of the test's own connects before the program's last
            # window is open: its connection would keep the server up.
            at = log.wait(re.escape(said), p)
            at = log.wait("entering main loop", p, at) if at is not None else None
            ids = find_window(title, p, env=env) if at is not None else []
            check(len(ids) == 1, f"{title}: windows {ids}")
            check(server.poll() is None, f"{said}: the server reset under the program")
        finally:
            code = x_session.stop_process(p)
            log.close()
            if x_session.stop_process(server) is None:
                check(False, "the server did not end")
        check(code == 0, f"{said}: exit {code}\n{log.text()}")
        check(said in log.text(), log.text())


SCENARIOS = {name[2:]: f for name, f in globals().items() if name.startswith("s_")}


def main():
    global TOVRIN
    TOVRIN, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display (run under xvfb-run)")
        return SKIP
    # A build without a renderer cannot open a presentation: say so.
    with tempfile.TemporaryDirectory() as root:
        box = Sandbox(root)
        code, err = box.run(["--graphics-backend", "opengl", "--run-frames", "1"])
        if "this build has no OpenGL renderer" in err:
            print("skipped: this tovrin has no OpenGL renderer yet")
            return SKIP
    with tempfile.TemporaryDirectory() as root:
        box = Sandbox(root)
        try:
            SCENARIOS[name](box)
        finally:
            box.close()
    for f in FAILURES:
        print("FAIL:", f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
